// The Wine prefix's registry file is outside input (written by Wine, editable by hand). Whatever
// it holds, reading the install folder's value gives a text, nothing, or the registry error;
// nothing else escapes and nothing is read out of bounds.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "platform/linux/wine/wine_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    try {
        platform::linux_detail::ReadWineRegistryText(
            file, R"(Software\Wow6432Node\Multi Theft Auto: Tarrow All\1.6)", "Last Run Location");
    } catch (const platform::linux_detail::WineRegistryError&) {
    }
    return 0;
}
