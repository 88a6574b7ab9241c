#pragma once
// A model output read as 32-bit floats in logical (row-major) order, whatever its
// element type and strides.
#include "speech/common/CoreML.h"

#include <vector>

namespace murmurik {

std::vector<float> logicalFloats(const MLMultiArray& array);

} // namespace murmurik
