#pragma once
// Ed25519 signature checks (OpenSSL EVP).

#include <cstdint>
#include <span>
#include <string_view>

namespace parlane::platform {

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// True only when `signature` is a valid signature of `message` under `publicKey` (raw key bytes); a key or
// signature of the wrong length is simply not valid.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::string_view message,
                   std::span<const std::uint8_t> signature);

} // namespace parlane::platform
