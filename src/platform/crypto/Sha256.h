#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace parlane::platform {

// Incremental SHA-256 (OpenSSL EVP).
class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;
    static constexpr std::size_t filePieceBytes = 65536;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::byte> bytes);
    void update(std::string_view bytes);
    // Ends the hash; the object can't be fed afterwards.
    Digest finish();

    // Hashes a file in 64 KiB pieces, never holding it whole; throws filesystem_error when it can't be read,
    // and when `stop` is requested between two pieces (error operation_canceled).
    static Digest ofFile(const std::filesystem::path& path, std::stop_token stop = {});
    // Lower-case hexadecimal, two digits per byte.
    static std::string hexString(const Digest& digest);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace parlane::platform
