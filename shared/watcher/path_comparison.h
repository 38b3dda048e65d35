#pragma once
// Comparing file paths the way Windows does: letters compare without regard to case.
#include <string_view>

namespace shared {

// True when the two UTF-8 paths are equal after simple case folding of the Latin, Greek and
// Cyrillic letters (the letters of the paths the watcher compares).
bool SamePathIgnoringCase(std::string_view a, std::string_view b);

}  // namespace shared
