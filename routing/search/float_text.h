#pragma once

#include <string>

namespace routing {

// A float as the routing library's runtime prints it by default: 7 significant digits rounded
// half away from zero, trailing zeros dropped, scientific form ("1E-05") below 1e-5 and from 1e7.
std::string ShortFloatText(float value);

// The float that ShortFloatText reads back as. Route totals pass through this text form in the
// routing library, so they carry only 7 significant digits.
float ShortFloat(float value);

}  // namespace routing
