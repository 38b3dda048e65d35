/*
 * Reads the file at a path, either whole into one string or block by block through a callback, and
 * turns open and read failures into exceptions that name the file.
 */
#include "engine/file_bytes.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace engine {

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + file.string());
    return bytes;
}

void ReadFileInPieces(const std::filesystem::path& file, const std::function<void(std::string_view)>& piece) {
    constexpr std::size_t kPiece = 64 * 1024;
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    auto buffer = std::make_unique<char[]>(kPiece);
    for (;;) {
        // A short last read sets the fail bit too, so only bad() counts as an error: 65,537 bytes
        // arrive as 65,536, then 1, then 0, which ends the loop.
        in.read(buffer.get(), kPiece);
        if (in.bad()) throw std::runtime_error("cannot read " + file.string());
        const auto size = static_cast<std::size_t>(in.gcount());
        if (size == 0) return;
        piece(std::string_view(buffer.get(), size));
    }
}

}  // namespace engine
