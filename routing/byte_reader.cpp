/*
 * Reads the router database from either a block of memory or a stream, the constructor used
 * deciding which: a null stream_ means memory. ReadBytes does the copying for both, moves
 * position_ on, and appends what it read to capture_ while one is set. Skip goes through it too,
 * and input that ends early becomes a FormatError.
 */
#include "routing/byte_reader.h"

#include <algorithm>
#include <bit>

#include "routing/utf16.h"

static_assert(std::endian::native == std::endian::little, "the router database is little-endian");

namespace routing {

namespace {
[[noreturn]] void ThrowTruncated() {
    throw FormatError("The router database ends too early.");
}
}  // namespace

ByteReader::ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

ByteReader::ByteReader(std::istream& stream) : stream_(&stream) {}

// Compares with what is left rather than adding to position_, so a huge count cannot wrap around:
// with 10 bytes and position 8, a count of 3 exceeds 2 and throws. A stream's shortfall shows only
// once it is read.
void ByteReader::CheckAvailable(std::uint64_t count) const {
    if (stream_ == nullptr && count > bytes_.size() - position_) {
        ThrowTruncated();
    }
}

void ByteReader::ReadBytes(void* destination, std::size_t count) {
    if (count == 0) {
        return;
    }
    if (stream_ == nullptr) {
        CheckAvailable(count);
        std::memcpy(destination, bytes_.data() + position_, count);
    } else {
        stream_->read(static_cast<char*>(destination), static_cast<std::streamsize>(count));
        if (static_cast<std::size_t>(stream_->gcount()) != count) {
            ThrowTruncated();
        }
    }
    if (capture_ != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(destination);
        capture_->insert(capture_->end(), p, p + count);
    }
    position_ += count;
}

// Reads and discards in blocks, so skipped bytes still reach capture_; 10000 bytes go as 4096,
// 4096 and 1808.
void ByteReader::Skip(std::uint64_t count) {
    CheckAvailable(count);
    std::uint8_t buffer[4096];
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof buffer));
        ReadBytes(buffer, n);
        count -= n;
    }
}

std::uint8_t ByteReader::ReadU8() { return ReadRaw<std::uint8_t>(); }
std::int16_t ByteReader::ReadI16() { return ReadRaw<std::int16_t>(); }
std::uint16_t ByteReader::ReadU16() { return ReadRaw<std::uint16_t>(); }
std::int32_t ByteReader::ReadI32() { return ReadRaw<std::int32_t>(); }
std::uint32_t ByteReader::ReadU32() { return ReadRaw<std::uint32_t>(); }
std::int64_t ByteReader::ReadI64() { return ReadRaw<std::int64_t>(); }
std::uint64_t ByteReader::ReadU64() { return ReadRaw<std::uint64_t>(); }
float ByteReader::ReadF32() { return ReadRaw<float>(); }

std::uint64_t ByteReader::ReadLength(std::uint64_t limit, const char* what) {
    const std::int64_t value = ReadI64();
    // Negative values are refused before the cast, which would turn -1 into an enormous length;
    // limit itself is allowed.
    if (value < 0 || static_cast<std::uint64_t>(value) > limit) {
        throw FormatError(std::string("The router database holds an invalid ") + what + ".");
    }
    return static_cast<std::uint64_t>(value);
}

// The stored length counts bytes of UTF-16, not characters.
std::string ByteReader::ReadSizedString() {
    const std::uint64_t size = ReadLength(kMaxBytes, "string length");
    std::vector<char> raw;
    ReadArray(size, raw);
    return Utf16LeToUtf8(std::string_view(raw.data(), raw.size()));
}

}  // namespace routing
