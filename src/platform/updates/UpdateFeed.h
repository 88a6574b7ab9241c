#pragma once
// The update feed: a small JSON object, read only after its signature was checked.
//   {"version": "1.4.2", "releasePage": "https://example.org/parlane/1.4.2", "notes": "optional text"}

#include <compare>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace parlane::platform {

// A check's failure; what() is the reason shown to the user.
class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UpdateFeed {
    static constexpr std::size_t maxBytes = 64 * 1024;

    std::string version;
    std::string releasePage;
    std::optional<std::string> notes;

    // Throws UpdateError when the text is not such an object, the version is not dotted numbers, or the
    // release page is not an https address.
    static UpdateFeed parse(std::string_view json);
};

// Dotted versions compared number by number, missing parts counting as 0 ("1.2" == "1.2.0" < "1.10");
// none when either is not dotted decimal numbers.
std::optional<std::strong_ordering> compareVersions(std::string_view a, std::string_view b);

} // namespace parlane::platform
