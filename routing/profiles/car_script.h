#pragma once

#include <string_view>

namespace routing {

// Source of the built-in "car" vehicle (a Lua profile script).
extern const std::string_view kCarScript;

}  // namespace routing
