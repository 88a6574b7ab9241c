/*
 * Holds one OpenSSL key made at construction and freed by its unique_ptr. publicKey and sign read
 * that key, and the Base64 forms encode their bytes with Qt. A key that cannot be made, or a
 * signing that fails, throws, so callers never hold a signer without a key or use an unfilled
 * signature.
 */
#pragma once
// A fresh Ed25519 key pair for tests, signing with OpenSSL.

#include <openssl/evp.h>

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace parlane::testing {

class Ed25519Signer {
public:
    Ed25519Signer() : key_(nullptr, EVP_PKEY_free)
    {
        EVP_PKEY* key = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519,
                                                                                                nullptr),
                                                                            EVP_PKEY_CTX_free);
        // The context is freed by its unique_ptr on both paths, and only a key made without error
        // reaches key_.
        if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1)
            throw std::runtime_error("cannot make an Ed25519 key");
        key_.reset(key);
    }

    std::vector<std::uint8_t> publicKey() const
    {
        // An Ed25519 public key is 32 raw bytes and a signature 64, so these buffers fit exactly.
        // size is passed in and out to OpenSSL.
        std::vector<std::uint8_t> raw(32);
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size);
        return raw;
    }
    std::string publicKeyBase64() const
    {
        const auto raw = publicKey();
        return QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size())).toBase64().toStdString();
    }

    std::vector<std::uint8_t> sign(std::string_view message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::vector<std::uint8_t> signature(64);
        std::size_t size = signature.size();
        // Ed25519 signs the whole message in one pass with no separate digest, hence the null
        // digest and a single EVP_DigestSign call.
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), signature.data(), &size,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
            throw std::runtime_error("cannot sign");
        return signature;
    }
    std::string signBase64(std::string_view message) const
    {
        const auto raw = sign(message);
        return QByteArray(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size())).toBase64().toStdString();
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

} // namespace parlane::testing
