#pragma once
// Writing code points as UTF-8.
#include <cstdint>
#include <string>

namespace contract {

// Appends the UTF-8 bytes of `codePoint` (at most 0x10FFFF; surrogates are written as their
// three-byte forms, as the callers that keep unpaired ones need).
void AppendUtf8(std::string& out, std::uint32_t codePoint);

}  // namespace contract
