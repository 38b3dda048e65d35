/*
 * Reads little-endian values, arrays and strings from either a block of memory or a stream, chosen
 * by the constructor. The reads meet in ReadBytes, which checks that the bytes are there, copies
 * them, adds them to a running capture and moves the position; only ReadSizedString has a shortcut
 * past it. Memory is checked before a read, whereas a stream shows a shortage only once it
 * delivers too few bytes.
 */
#include "routing/storage/byte_reader.h"

#include <algorithm>
#include <bit>

#include "routing/storage/utf16.h"

// Values are copied byte for byte into integers and floats without swapping, so the host must use
// the same byte order.
static_assert(std::endian::native == std::endian::little, "the router database is little-endian");

namespace routing {

namespace {
[[noreturn]] void ThrowTruncated() {
    throw FormatError("The router database ends too early.");
}

// The C library copies large blocks with the processor's string-move instruction, which some
// processors (AMD Zen 3 and 4) run twenty times slower when the destination lies 1 to 63 bytes
// past the source modulo 4 KiB. Pieces of 2 KiB go through its vector loop instead, as fast
// wherever the bytes lie.
void CopyBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t count) {
    constexpr std::size_t kPiece = 2048;
    for (std::size_t done = 0; done < count; done += kPiece) {
        std::memcpy(destination + done, source + done, std::min(kPiece, count - done));
    }
}
}  // namespace

ByteReader::ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

ByteReader::ByteReader(std::istream& stream) : stream_(&stream) {}

void ByteReader::CheckAvailable(std::uint64_t count) const {
    // position_ never exceeds the size of the memory block, so the subtraction cannot wrap. A
    // stream passes unchecked here.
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
        CopyBytes(static_cast<std::uint8_t*>(destination), bytes_.data() + position_, count);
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

std::optional<std::uint64_t> ByteReader::Available() {
    if (stream_ == nullptr) return bytes_.size() - position_;
    if (!streamEnd_) {
        // Seeking on the buffer itself leaves the stream's state flags alone when the source
        // cannot seek.
        std::streambuf* buffer = stream_->rdbuf();
        const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
        const std::streampos end =
            here == std::streampos(-1) ? here : buffer->pubseekoff(0, std::ios::end, std::ios::in);
        if (end == std::streampos(-1)) {
            streamEnd_.emplace(std::nullopt);
        } else {
            if (buffer->pubseekpos(here, std::ios::in) != here) ThrowTruncated();
            // Kept as an end position in terms of position_, so later calls need no seek: 400
            // bytes left at position 100 give 500, and at position 150 the answer is 350.
            streamEnd_.emplace(position_ + static_cast<std::uint64_t>(end - here));
        }
    }
    if (!*streamEnd_) return std::nullopt;
    return **streamEnd_ > position_ ? **streamEnd_ - position_ : 0;
}

// Skips by reading, so it also works on streams that cannot seek, and a running capture receives
// the skipped bytes.
void ByteReader::Skip(std::uint64_t count) {
    CheckAvailable(count);
    std::uint8_t buffer[4096];
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof buffer));
        ReadBytes(buffer, n);
        count -= n;
    }
}

std::uint8_t ByteReader::ReadU8() {
    return ReadRaw<std::uint8_t>();
}
std::int16_t ByteReader::ReadI16() {
    return ReadRaw<std::int16_t>();
}
std::uint16_t ByteReader::ReadU16() {
    return ReadRaw<std::uint16_t>();
}
std::int32_t ByteReader::ReadI32() {
    return ReadRaw<std::int32_t>();
}
std::uint32_t ByteReader::ReadU32() {
    return ReadRaw<std::uint32_t>();
}
std::int64_t ByteReader::ReadI64() {
    return ReadRaw<std::int64_t>();
}
std::uint64_t ByteReader::ReadU64() {
    return ReadRaw<std::uint64_t>();
}
float ByteReader::ReadF32() {
    return ReadRaw<float>();
}

std::uint64_t ByteReader::ReadLength(std::uint64_t limit, const char* what) {
    // Read as signed, so a negative length is refused before the cast could turn it into a huge
    // one.
    const std::int64_t value = ReadI64();
    if (value < 0 || static_cast<std::uint64_t>(value) > limit) {
        throw FormatError(std::string("The router database holds an invalid ") + what + ".");
    }
    return static_cast<std::uint64_t>(value);
}

std::string ByteReader::ReadSizedString() {
    const std::uint64_t size = ReadLength(kMaxBytes, "string length");
    // Converts straight from memory without a copy. During a capture the bytes must go through
    // ReadArray instead, or they would be absent from the captured data.
    if (stream_ == nullptr && capture_ == nullptr) {
        CheckAvailable(size);
        const auto* text = reinterpret_cast<const char*>(bytes_.data() + position_);
        position_ += size;
        return Utf16LeToUtf8(std::string_view(text, static_cast<std::size_t>(size)));
    }
    std::vector<char> raw;
    ReadArray(size, raw);
    return Utf16LeToUtf8(std::string_view(raw.data(), raw.size()));
}

}  // namespace routing
