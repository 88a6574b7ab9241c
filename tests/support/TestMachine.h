#pragma once
// The machine the tests' model catalogues describe: the same wherever the tests run, so that speed labels and the
// polish model preferred for the memory tier never follow the computer under the tests.

#include "catalog/HardwareInfo.h"

namespace parlane::testing {

inline HardwareInfo testMachine()
{
    return {"Test Chip", std::int64_t{24} << 30, RAMTier::quality};
}

} // namespace parlane::testing
