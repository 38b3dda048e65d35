#pragma once
// Text handed over piece by piece, for readers that never hold all of it at once (a file's
// Base64 text, the JSON decoded from it).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace contract {

class TextSource {
public:
    // Readers always offer at least this much room.
    static constexpr std::size_t kMinCapacity = 16;

    // Copies the next bytes of the text, at most `capacity` of them, to `out` and answers how
    // many; 0 only once the text has ended.
    virtual std::size_t Read(char* out, std::size_t capacity) = 0;

protected:
    ~TextSource() = default;
};

// A text in memory, handed over in pieces of at most `pieceSize` bytes.
class StringTextSource final : public TextSource {
public:
    explicit StringTextSource(std::string_view text, std::size_t pieceSize = SIZE_MAX)
        : rest_(text), pieceSize_(pieceSize) {}

    std::size_t Read(char* out, std::size_t capacity) override {
        const std::size_t size = std::min({capacity, pieceSize_, rest_.size()});
        std::memcpy(out, rest_.data(), size);
        rest_.remove_prefix(size);
        return size;
    }

private:
    std::string_view rest_;
    std::size_t pieceSize_;
};

}  // namespace contract
