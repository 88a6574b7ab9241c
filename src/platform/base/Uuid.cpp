/*
 * Wraps libuuid's 16-byte uuid_t: each maker copies the raw bytes into a Uuid, and text goes in
 * through uuid_parse and out through uuid_unparse_upper.
 */
#include "platform/base/Uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace parlane::platform {

Uuid Uuid::random()
{
    uuid_t raw;
    uuid_generate_random(raw);
    Uuid id;
    std::memcpy(id.bytes_.data(), raw, 16);
    return id;
}

std::optional<Uuid> Uuid::fromString(std::string_view text)
{
    // Checking the length first keeps the copy inside the 37-byte buffer, whose last byte ends the
    // string that uuid_parse needs.
    if (text.size() != 36)
        return std::nullopt;
    char buffer[37];
    std::memcpy(buffer, text.data(), 36);
    buffer[36] = '\0';
    uuid_t raw;
    if (uuid_parse(buffer, raw) != 0)
        return std::nullopt;
    Uuid id;
    std::memcpy(id.bytes_.data(), raw, 16);
    return id;
}

Uuid Uuid::fromBytes(const std::array<std::uint8_t, 16>& bytes)
{
    Uuid id;
    id.bytes_ = bytes;
    return id;
}

std::string Uuid::toString() const
{
    char buffer[37];
    uuid_unparse_upper(bytes_.data(), buffer);
    return std::string(buffer, 36);
}

bool Uuid::isNil() const
{
    for (auto b : bytes_)
        if (b != 0)
            return false;
    return true;
}

} // namespace parlane::platform

std::size_t std::hash<parlane::platform::Uuid>::operator()(const parlane::platform::Uuid& id) const noexcept
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.bytes().data(), 8);
    std::memcpy(&b, id.bytes().data() + 8, 8);
    // Folds the two 8-byte halves into one value, multiplying the second half first so that its
    // bits do not simply cancel against the first in the xor.
    return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
