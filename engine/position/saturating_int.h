#pragma once
// Conversion of a floating-point value to a 32-bit integer by truncation toward zero that
// saturates: not-a-number gives 0, values of 2^31 or more the largest and values below -2^31
// the smallest 32-bit integer.
#include <climits>
#include <cmath>
#include <cstdint>

namespace engine {

inline std::int32_t ToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value < -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace engine
