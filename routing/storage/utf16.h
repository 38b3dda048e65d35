#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace routing {

// Strings are kept as UTF-8 in memory and stored as UTF-16LE in files. Unpaired surrogates read
// from a file are kept as their 3-byte encodings (WTF-8), so every file string survives a read and
// a write unchanged.
std::string Utf16LeToUtf8(std::string_view utf16le);
std::string Utf8ToUtf16Le(std::string_view utf8);

}  // namespace routing
