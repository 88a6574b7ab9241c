/*
 * Computes SHA-256 through an OpenSSL EVP context that accepts updates until finish is called
 * once. After finish, further calls throw logic_error. ofFile feeds a file through the same object
 * in fixed-size reads and can be cancelled between reads.
 */
#include "platform/crypto/Sha256.h"

#include "platform/files/FileDescriptor.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace parlane::platform {

struct Sha256::Context {
    EVP_MD_CTX* md = nullptr;
    // Set only after a successful finish, so a failed final step leaves it unset.
    bool finished = false;
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>())
{
    context_->md = EVP_MD_CTX_new();
    if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes)
{
    if (context_->finished)
        throw std::logic_error("SHA-256 already finished");
    // An empty span skips the OpenSSL call.
    if (!bytes.empty() && EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

void Sha256::update(std::string_view bytes)
{
    update(std::as_bytes(std::span(bytes.data(), bytes.size())));
}

Sha256::Digest Sha256::finish()
{
    if (context_->finished)
        throw std::logic_error("SHA-256 already finished");
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 final failed");
    context_->finished = true;
    return digest;
}

Sha256::Digest Sha256::ofFile(const std::filesystem::path& path, std::stop_token stop)
{
    auto fail = [&](const char* what) {
        // Reads errno when it runs, so it must be called right after the failing system call.
        throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
    };
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        fail("cannot open file for hashing");
    Sha256 hash;
    std::vector<std::byte> piece(filePieceBytes);
    for (;;) {
        // The stop request is checked before each read. A request made during a read takes effect
        // at the next piece or at the end of the file.
        if (stop.stop_requested()) {
            throw std::filesystem::filesystem_error("hashing stopped", path,
                                                    std::make_error_code(std::errc::operation_canceled));
        }
        ssize_t count = ::read(file.get(), piece.data(), piece.size());
        // A read interrupted by a signal is retried rather than reported.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail("cannot read file for hashing");
        if (count == 0)
            break;
        hash.update(std::span(piece.data(), static_cast<std::size_t>(count)));
    }
    return hash.finish();
}

std::string Sha256::hexString(const Digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    // High nibble first, so the byte 0xA5 gives "a5" and a digest always gives 64 characters.
    for (auto byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace parlane::platform
