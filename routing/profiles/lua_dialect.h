#pragma once

#include <string>
#include <string_view>

namespace routing {

// Vehicle scripts are written for an interpreter that also accepts `!=` for `~=`. Rewrites that
// token outside strings and comments so that standard Lua runs the script; nothing else changes.
std::string TranslateNotEquals(std::string_view source);

}  // namespace routing
