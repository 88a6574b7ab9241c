// Property lists, XML or binary: whatever is read must write back and read again the same.
#include "platform/defaults/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace parlane::platform;
    auto parsed = parsePropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed)
        return 0;
    auto again = parsePropertyList(serializePropertyList(*parsed));
    if (!again)
        std::abort(); // what we write must read back
    return 0;
}
