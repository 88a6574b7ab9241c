#pragma once
// One polished take as the polish-history export writes it, and the export file itself.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/DictationSession.h"
#include "platform/base/LocalDay.h"

namespace parlane {

struct PolishHistoryEntry {
    platform::TimePoint createdAt;
    std::string rawTranscript;
    std::string polishedText;
    std::optional<std::string> polishModelID;

    friend bool operator==(const PolishHistoryEntry&, const PolishHistoryEntry&) = default;

    // Reads one JSON object: the first three keys are required ("polishModelID" may be missing or
    // null); other keys are ignored. Throws PolishHistoryDecodingError.
    static PolishHistoryEntry decode(std::string_view json);
    static PolishHistoryEntry of(const DictationSession& take);
};

class PolishHistoryDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view polishHistoryFileName = "parlane-polish-history.json";

// The polished takes (non-empty polishedText), newest first, as a pretty-printed JSON array with sorted
// keys (compared without regard to case) and ISO 8601 UTC dates; "polishModelID" only where present.
std::string encodePolishHistory(const std::vector<std::shared_ptr<DictationSession>>& takes);
// The same from the takes' exported fields, in any order. Safe on any thread.
std::string encodePolishHistory(std::vector<PolishHistoryEntry> entries);

// Writes encodePolishHistory to `file` at once: on failure it throws std::filesystem::filesystem_error
// and leaves no file behind.
void writePolishHistory(const std::vector<std::shared_ptr<DictationSession>>& takes, const std::filesystem::path& file);

} // namespace parlane
