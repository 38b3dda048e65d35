#pragma once
// Text read from outside as UTF-8 becomes valid UTF-8: every ill-formed sequence is replaced by
// U+FFFD, one replacement per maximal ill-formed subpart, as the Unicode standard recommends.
#include <string>
#include <string_view>

namespace host {

std::string ToValidUtf8(std::string_view bytes);

}  // namespace host
