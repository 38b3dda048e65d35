#pragma once
// Reading one text value from a registry file of a Wine prefix (system.reg, user.reg).
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::linux_detail {

// The file is not a readable Wine registry file, or the value is not text.
class WineRegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of value `valueName` ("@" for the key's default value) under `keyPath`, written with
// single backslashes below the file's root ("Software\Vendor\1.0"). Key and value names are
// matched without regard to case. Nothing when the key or the value does not exist; throws
// WineRegistryError for a damaged file or a value that is not text.
std::optional<std::string> ReadWineRegistryText(std::istream& file, std::string_view keyPath,
                                                std::string_view valueName);

}  // namespace platform::linux_detail
