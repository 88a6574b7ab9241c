/*
 * Gives an array's elements as floats in row-major order.
 */
#include "speech/common/MultiArrayFloats.h"

#include <cstring>

namespace murmurik {

std::vector<float> logicalFloats(const MLMultiArray& array)
{
    // A null array or one with no elements gives an empty vector.
    std::vector<float> values(static_cast<std::size_t>(array ? array.count() : 0));
    if (values.empty())
        return values;
    // A contiguous float32 array is already in the target layout, so its bytes are copied
    // directly.
    if (array.dataType() == MLMultiArrayDataType::float32 && array.isContiguous()) {
        std::memcpy(values.data(), array.floatData(), values.size() * sizeof(float));
        return values;
    }
    const Shape& shape = array.shape();
    Shape strides(shape.size(), 1);
    // Row-major strides: shape [2,3,4] gives [12,4,1]. The vector is wrapped with these, and
    // copyElements converts type and layout.
    for (std::size_t d = shape.size(); d-- > 1;)
        strides[d - 1] = strides[d] * shape[d];
    MLMultiArray::wrap(values.data(), values.size() * sizeof(float), shape, MLMultiArrayDataType::float32, strides, {})
        .copyElements(array);
    return values;
}

} // namespace murmurik
