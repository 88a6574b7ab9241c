#pragma once
// Where the update feed is and the key it must be signed with, from the resource file "updates.json":
//   {
//     "feed": "https://example.org/parlane/feed.json",        (https; http only to a loopback address)
//     "signature": "https://example.org/parlane/feed.json.sig", (optional; default: the feed address + ".sig")
//     "publicKey": "<base64 of the 32-byte Ed25519 public key>"
//   }
// The shipped file names no feed: a packager fills it in. No feed, or a file that can't be used, means no updater.

#include "platform/files/Resources.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace parlane::platform {

struct UpdateSettings {
    std::string feed;
    std::string signature;
    std::vector<std::uint8_t> publicKey;

    static constexpr const char* fileName = "updates.json";

    // The settings of `file`; none when it names no feed. A feed without a usable key is refused (logged).
    static std::optional<UpdateSettings> load(const std::filesystem::path& file);
    // The application's: updates.json in its resources.
    static std::optional<UpdateSettings> application(const Resources& resources);
};

} // namespace parlane::platform
