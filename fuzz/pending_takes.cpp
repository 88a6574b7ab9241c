// The journal of takes waiting to be saved, read at start: whatever is read must write back and read again the same.
#include "model/PendingTakeJournal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using parlane::PendingTakeJournal;
    const auto read = PendingTakeJournal::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read)
        return 0;
    const auto again = PendingTakeJournal::decode(PendingTakeJournal::encode(read->second, read->first, size));
    if (!again || *again != *read)
        std::abort(); // what we write must read back
    return 0;
}
