/*
 * Checks an Ed25519 signature over a whole message in memory with OpenSSL EVP, owning the key and
 * context through unique_ptr so that every early return frees them.
 */
#include "platform/crypto/Ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace parlane::platform {

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::string_view message,
                   std::span<const std::uint8_t> signature)
{
    // Wrong lengths are rejected before OpenSSL is called, and they return false rather than
    // raising an error.
    if (publicKey.size() != kEd25519PublicKeyBytes || signature.size() != kEd25519SignatureBytes)
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 takes no separate digest in EVP. The digest argument is null, and the message goes
    // through one EVP_DigestVerify call rather than update steps.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

} // namespace parlane::platform
