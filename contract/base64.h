#pragma once
// Standard Base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /") with "=" padding.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace contract {

class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string EncodeBase64(std::span<const std::uint8_t> bytes);
std::string EncodeBase64(std::string_view bytes);
// Appends the Base64 text of `bytes` to `out`.
void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes);

// Strict decoding: the length is a multiple of four, only the standard alphabet, padding only
// at the end. Any other text throws Base64Error (the Try form answers nullopt).
std::vector<std::uint8_t> DecodeBase64(std::string_view text);
std::optional<std::vector<std::uint8_t>> TryDecodeBase64(std::string_view text);
// The same into a string, for Base64 that holds text (the route and feature files).
std::string DecodeBase64ToString(std::string_view text);

// Decoding that first drops white space (space, tab, CR, LF) anywhere in the text, as a file
// that was edited or saved with a final line break may hold it; otherwise as strict.
std::string DecodeBase64ToStringIgnoringWhiteSpace(std::string_view text);

}  // namespace contract
