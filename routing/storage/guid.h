#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace routing {

// A database GUID, held in the byte order the file stores it: the first field as a little-endian
// u32, the second and third as little-endian u16, then eight bytes as they are.
struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    static Guid NewRandom();
    // Parses the usual 8-4-4-4-12 text; nullopt when it is not one.
    static std::optional<Guid> Parse(std::string_view text);
    std::string ToString() const;

    friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace routing
