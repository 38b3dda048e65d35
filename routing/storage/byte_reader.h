#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "routing/storage/errors.h"

namespace routing {

// Little-endian reader over a byte source that never reads past the end: every read checks that
// the bytes are there and fails with FormatError otherwise. Arrays are filled in bounded chunks,
// so a hostile element count cannot make it allocate more than the data that really follows.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes);
    explicit ByteReader(std::istream& stream);

    // Bytes consumed so far.
    std::uint64_t Position() const { return position_; }
    // Bytes left to read: exact for memory, measured once for a stream that can seek, nullopt for
    // one that cannot.
    std::optional<std::uint64_t> Available();

    void ReadBytes(void* destination, std::size_t count);
    void Skip(std::uint64_t count);

    std::uint8_t ReadU8();
    std::int16_t ReadI16();
    std::uint16_t ReadU16();
    std::int32_t ReadI32();
    std::uint32_t ReadU32();
    std::int64_t ReadI64();
    std::uint64_t ReadU64();
    float ReadF32();

    // A non-negative 64-bit length that must fit in `limit`.
    std::uint64_t ReadLength(std::uint64_t limit, const char* what);

    // An i64 byte count followed by that many bytes of UTF-16LE.
    std::string ReadSizedString();

    // `count` elements of a plain little-endian type, back to back.
    template <typename T>
    void ReadArray(std::uint64_t count, std::vector<T>& out) {
        out.clear();
        if (count > kMaxBytes / sizeof(T)) {
            throw FormatError("An array in the router database is larger than the data.");
        }
        CheckAvailable(count * sizeof(T));
        while (out.size() < count) {
            const std::size_t old = out.size();
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk / sizeof(T), count - old));
            out.resize(old + n);
            ReadBytes(out.data() + old, n * sizeof(T));
        }
    }

    // `count` bytes into the byte vector `block` from byte `offset` on (at or past its end). The
    // block grows as the bytes arrive, within what it has reserved or a chunk at a time, so here
    // too a hostile size cannot make it allocate much more than the data that follows.
    template <typename Bytes>
    void ReadInto(Bytes& block, std::uint64_t offset, std::uint64_t count) {
        if (count > kMaxBytes)
            throw FormatError("An array in the router database is larger than the data.");
        CheckAvailable(count);
        block.resize(static_cast<std::size_t>(offset));
        while (count > 0) {
            const std::size_t old = block.size();
            const auto n = static_cast<std::size_t>(std::min(kChunk, count));
            block.resize(old + n);
            ReadBytes(block.data() + old, n);
            count -= n;
        }
    }

    // Everything read between StartCapture and StopCapture is copied into the given buffer.
    void StartCapture(std::vector<std::uint8_t>* buffer) { capture_ = buffer; }
    void StopCapture() { capture_ = nullptr; }

private:
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 40;
    void CheckAvailable(std::uint64_t count) const;
    template <typename T>
    T ReadRaw() {
        T value;
        ReadBytes(&value, sizeof(T));
        return value;
    }

    static constexpr std::uint64_t kChunk = 1u << 20;

    std::span<const std::uint8_t> bytes_;
    std::istream* stream_ = nullptr;
    std::optional<std::optional<std::uint64_t>>
        streamEnd_;  // measured on first use; inner nullopt: cannot seek
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t>* capture_ = nullptr;
};

}  // namespace routing
