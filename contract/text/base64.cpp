#include "contract/text/base64.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "contract/text/byte_classes.h"

namespace contract {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kInvalid = 0x01000000;

// One table per position in a quantum, each holding the character's six bits already shifted
// into place, so that a quantum decodes with four look-ups and three ORs; kInvalid marks
// characters outside the alphabet.
struct DecodeTables {
    std::array<std::array<std::uint32_t, 256>, 4> shifted{};

    constexpr DecodeTables() {
        for (auto& table : shifted) table.fill(kInvalid);
        for (std::uint32_t v = 0; v < 64; ++v) {
            auto c = static_cast<unsigned char>(kAlphabet[v]);
            shifted[0][c] = v << 18;
            shifted[1][c] = v << 12;
            shifted[2][c] = v << 6;
            shifted[3][c] = v;
        }
    }
};

constexpr DecodeTables kTables;

std::size_t DecodedSize(std::string_view text) {
    if (text.size() % 4 != 0) throw Base64Error("Base64 text length is not a multiple of four");
    std::size_t size = text.size() / 4 * 3;
    if (!text.empty() && text.back() == '=') {
        --size;
        if (text[text.size() - 2] == '=') --size;
    }
    return size;
}

// Decodes `quanta` quanta without padding from `in` to `out` (three bytes each).
void DecodeQuanta(const unsigned char* in, std::size_t quanta, unsigned char* out) {
    const auto& t = kTables.shifted;
    std::uint32_t invalid = 0;
    for (std::size_t q = 0; q < quanta; ++q, in += 4, out += 3) {
        std::uint32_t v = t[0][in[0]] | t[1][in[1]] | t[2][in[2]] | t[3][in[3]];
        invalid |= v;
        out[0] = static_cast<unsigned char>(v >> 16);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v);
    }
    if (invalid & kInvalid) throw Base64Error("invalid character in Base64 text");
}

// Decodes the text's last quantum: "xxxx", "xxx=" or "xx==". Answers the bytes written.
std::size_t DecodeLastQuantum(const unsigned char* in, unsigned char* out) {
    const auto& t = kTables.shifted;
    std::uint32_t v = t[0][in[0]] | t[1][in[1]];
    std::size_t bytes = 1;
    if (in[2] == '=') {
        if (in[3] != '=') throw Base64Error("invalid padding in Base64 text");
    } else {
        v |= t[2][in[2]];
        bytes = 2;
        if (in[3] != '=') {
            v |= t[3][in[3]];
            bytes = 3;
        }
    }
    if (v & kInvalid) throw Base64Error("invalid character in Base64 text");
    out[0] = static_cast<unsigned char>(v >> 16);
    if (bytes > 1) out[1] = static_cast<unsigned char>(v >> 8);
    if (bytes > 2) out[2] = static_cast<unsigned char>(v);
    return bytes;
}

// Decodes `text` (already checked by DecodedSize) into `out`, which holds DecodedSize bytes.
void DecodeInto(std::string_view text, unsigned char* out) {
    if (text.empty()) return;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t quanta = text.size() / 4;
    // Every quantum but the last has no padding.
    DecodeQuanta(in, quanta - 1, out);
    DecodeLastQuantum(in + 4 * (quanta - 1), out + 3 * (quanta - 1));
}

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the text may hold white space: a byte at or below ' ', which no Base64 character is.
// Looked for eight bytes at a time.
bool MayHoldWhiteSpace(std::string_view text) {
    std::uint64_t found = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        // Adding 0x5F to the low seven bits sets the high bit of every ASCII byte from 0x21 on.
        found |= ~((chunk & detail::kLowBits) + 0x5F5F5F5F5F5F5F5F) & ~chunk & detail::kHighBits;
    }
    for (; i < text.size(); ++i) found |= static_cast<unsigned char>(text[i]) <= ' ' ? 1u : 0u;
    return found != 0;
}

template <class Container>
Container Decode(std::string_view text) {
    Container out(DecodedSize(text), {});
    DecodeInto(text, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

}  // namespace

void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t start = out.size();
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* dst = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, dst += 4) {
        std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        dst[0] = kAlphabet[v >> 18];
        dst[1] = kAlphabet[(v >> 12) & 63];
        dst[2] = kAlphabet[(v >> 6) & 63];
        dst[3] = kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (i + 1 < bytes.size()) v |= std::uint32_t{bytes[i + 1]} << 8;
        dst[0] = kAlphabet[v >> 18];
        dst[1] = kAlphabet[(v >> 12) & 63];
        dst[2] = i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        dst[3] = '=';
    }
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
    std::string out;
    AppendBase64(out, bytes);
    return out;
}

std::string EncodeBase64(std::string_view bytes) {
    return EncodeBase64(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
    return Decode<std::vector<std::uint8_t>>(text);
}

std::optional<std::vector<std::uint8_t>> TryDecodeBase64(std::string_view text) {
    try {
        return DecodeBase64(text);
    } catch (const Base64Error&) {
        return std::nullopt;
    }
}

std::string DecodeBase64ToString(std::string_view text) {
    return Decode<std::string>(text);
}

std::string DecodeBase64ToStringIgnoringWhiteSpace(std::string_view text) {
    if (!MayHoldWhiteSpace(text)) return DecodeBase64ToString(text);
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (!IsWhiteSpace(c)) compact.push_back(c);
    }
    return DecodeBase64ToString(compact);
}

std::size_t Base64PieceDecoder::Decode(std::string_view piece, char* out) {
    if (!MayHoldWhiteSpace(piece)) return DecodeCompact(piece, out);
    compact_.clear();
    for (char c : piece) {
        if (!IsWhiteSpace(c)) compact_.push_back(c);
    }
    return DecodeCompact(compact_, out);
}

std::size_t Base64PieceDecoder::DecodeCompact(std::string_view text, char* out) {
    if (text.empty()) return 0;
    auto* to = reinterpret_cast<unsigned char*>(out);
    std::size_t written = 0;
    // The held characters first: topped up to a quantum, which is not the last when text follows.
    if (heldSize_ > 0) {
        const std::size_t take = std::min(4 - heldSize_, text.size());
        std::memcpy(held_ + heldSize_, text.data(), take);
        heldSize_ += take;
        text.remove_prefix(take);
        if (text.empty()) return 0;
        DecodeQuanta(reinterpret_cast<const unsigned char*>(held_), 1, to);
        heldSize_ = 0;
        written = 3;
    }
    // Then whole quanta, all but the last characters: the last quantum, or the start of one.
    std::size_t rest = text.size() % 4;
    if (rest == 0) rest = 4;
    const std::size_t quanta = (text.size() - rest) / 4;
    DecodeQuanta(reinterpret_cast<const unsigned char*>(text.data()), quanta, to + written);
    std::memcpy(held_, text.data() + 4 * quanta, rest);
    heldSize_ = rest;
    return written + 3 * quanta;
}

std::size_t Base64PieceDecoder::End(char* out) {
    if (heldSize_ == 0) return 0;
    if (heldSize_ != 4) throw Base64Error("Base64 text length is not a multiple of four");
    heldSize_ = 0;
    return DecodeLastQuantum(reinterpret_cast<const unsigned char*>(held_),
                             reinterpret_cast<unsigned char*>(out));
}

std::size_t Base64DecodingSource::Read(char* out, std::size_t capacity) {
    // A piece of 4k characters and the held quantum decode to at most 3(k + 1) bytes.
    const std::size_t pieceSize = std::min(kMaxPiece, (capacity / 3 - 1) * 4);
    while (!ended_) {
        piece_.resize(pieceSize);
        const std::size_t size = base64Text_.Read(piece_.data(), pieceSize);
        if (size == 0) {
            ended_ = true;
            return decoder_.End(out);
        }
        const std::size_t written = decoder_.Decode(std::string_view(piece_.data(), size), out);
        if (written > 0) return written;
    }
    return 0;
}

}  // namespace contract
