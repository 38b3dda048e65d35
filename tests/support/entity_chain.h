#pragma once
// A hostile XML prologue for the tests of the XML loaders: a document type that declares a long
// chain of entities, each naming the next, so that expanding the first one recurses once per
// entity.
#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// "<!DOCTYPE top [...]>" declaring the entities e0 to e(count - 1): e0 is "&e1;", e1 is "&e2;",
// and so on, the last one "x". A document that follows it with a reference to &e0; holds one
// "x" after `count` expansions.
inline std::string EntityChainDoctype(std::string_view top, std::size_t count) {
    std::string text = "<!DOCTYPE " + std::string(top) + " [\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string value = i + 1 < count ? "&e" + std::to_string(i + 1) + ";" : "x";
        text += "<!ENTITY e" + std::to_string(i) + " \"" + value + "\">\n";
    }
    return text + "]>";
}

}  // namespace test_support
