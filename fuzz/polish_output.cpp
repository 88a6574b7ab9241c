// Generated text as the polish road sees it: pieces (split at byte 0x01) through the output filter, then the
// cleaners and the comparison helpers of the acceptance checks.
#include "polish/PolishAcceptanceChecks.h"
#include "polish/PolishOutputFilter.h"
#include "polish/PolishTextCleaners.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace parlane;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    PolishOutputFilter filter;
    std::string shown;
    for (std::size_t start = 0; start <= input.size();) {
        auto end = input.find('\x01', start);
        if (end == std::string_view::npos)
            end = input.size();
        shown += filter.feed(std::string(input.substr(start, end - start)));
        start = end + 1;
    }
    shown += filter.finish();
    const std::string cleaned = cleanPolishOutput(shown);
    (void)comparisonWords(normalizedForComparison(cleaned));
    (void)comparisonWordCount(cleaned);
    (void)leadingWord(cleaned);
    (void)strippingSalutationLines(cleaned);
    (void)numericWordSet(cleaned);
    (void)findLineBreak(cleaned);
    return 0;
}
