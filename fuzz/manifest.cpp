// The model manifest decoder on any text.
#include "catalog/ModelManifest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)parlane::ModelManifest::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
