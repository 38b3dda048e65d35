/*
 * Serialises numbers, arrays and text by appending their in-memory bytes to a vector that the
 * caller owns, in the order of the calls.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace routing {

// Little-endian writer that appends to a byte buffer.
class ByteWriter {
public:
    // The vector is held by reference, so it must outlive the writer.
    explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    std::size_t Size() const { return out_.size(); }
    void WriteBytes(const void* data, std::size_t count);
    void WriteU8(std::uint8_t value) { out_.push_back(value); }
    void WriteI16(std::int16_t value) { WriteRaw(value); }
    void WriteI32(std::int32_t value) { WriteRaw(value); }
    void WriteU32(std::uint32_t value) { WriteRaw(value); }
    void WriteI64(std::int64_t value) { WriteRaw(value); }
    void WriteU64(std::uint64_t value) { WriteRaw(value); }
    void WriteF32(float value) { WriteRaw(value); }

    // An i64 byte count followed by the UTF-16LE bytes of the UTF-8 text.
    void WriteSizedString(std::string_view utf8);

    template <typename T>
    void WriteArray(std::span<const T> values) {
        // No count is written, so a reader must learn the length elsewhere.
        WriteBytes(values.data(), values.size() * sizeof(T));
    }
    template <typename T>
    void WriteArray(const std::vector<T>& values) {
        WriteArray(std::span<const T>(values));
    }

private:
    template <typename T>
    void WriteRaw(T value) {
        // Bytes go out in the host's own order, so little-endian output rests on a little-endian
        // host.
        WriteBytes(&value, sizeof value);
    }
    std::vector<std::uint8_t>& out_;
};

}  // namespace routing
