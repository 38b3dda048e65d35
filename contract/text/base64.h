#pragma once
// Standard Base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /") with "=" padding.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract/text/text_source.h"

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

// The same decoding for text that arrives in pieces: the same text decodes to the same bytes and
// is refused with the same errors, each fault once the piece that holds it has come (a length
// that is not a multiple of four at the end).
class Base64PieceDecoder {
public:
    // The most bytes that Decode yields for a piece of `size` characters.
    static constexpr std::size_t MaxDecodedSize(std::size_t size) { return (size / 4 + 1) * 3; }

    // Decodes what it can of the text so far, the next `piece` included, into `out` and answers
    // the number of bytes written. The last quantum is held back until more text or the end
    // comes, since only the text's last quantum may hold padding.
    std::size_t Decode(std::string_view piece, char* out);
    // The text has ended: writes the held quantum's bytes (at most three) to `out` and answers
    // their count.
    std::size_t End(char* out);

private:
    std::size_t DecodeCompact(std::string_view text, char* out);

    char held_[4] = {};
    std::size_t heldSize_ = 0;
    std::string compact_;  // a piece without its white space
};

// The bytes that a Base64 text decodes to, read piece by piece from the source of that text.
class Base64DecodingSource final : public TextSource {
public:
    explicit Base64DecodingSource(TextSource& base64Text) : base64Text_(base64Text) {}

    std::size_t Read(char* out, std::size_t capacity) override;

private:
    static constexpr std::size_t kMaxPiece = 64 * 1024;

    TextSource& base64Text_;
    Base64PieceDecoder decoder_;
    std::string piece_;
    bool ended_ = false;
};

}  // namespace contract
