/*
 * Reads files by name inside a folder that is already open. The whole-file read collects the
 * pieces of the piecewise one, which opens the file and then loops over ReadSome until it returns
 * 0. Opening and reading each turn platform::FileError into a std::runtime_error with the file's
 * path.
 */
#include "engine/files/file_bytes.h"

#include <memory>
#include <stdexcept>

namespace engine {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

platform::ReadableFile OpenFileForReading(const platform::WalkedFolder& folder,
                                          std::string_view name) {
    try {
        return folder.OpenForReading(name);
    } catch (const platform::FileError&) {
        throw std::runtime_error("cannot open " + (folder / name).string());
    }
}

std::size_t ReadSome(platform::ReadableFile& file, char* out, std::size_t capacity) {
    try {
        return file.Read(out, capacity);
    } catch (const platform::FileError&) {
        throw std::runtime_error("cannot read " + file.Path().string());
    }
}

std::string ReadFileBytes(const platform::WalkedFolder& folder, std::string_view name) {
    std::string bytes;
    ReadFileInPieces(folder, name, [&bytes](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

void ReadFileInPieces(const platform::WalkedFolder& folder, std::string_view name,
                      const std::function<void(std::string_view)>& piece) {
    platform::ReadableFile file = OpenFileForReading(folder, name);
    auto buffer = std::make_unique<char[]>(kPiece);
    // An empty file ends here without a call to `piece`. The buffer is reused, so a view is good
    // only during its call.
    while (const std::size_t size = ReadSome(file, buffer.get(), kPiece)) {
        piece(std::string_view(buffer.get(), size));
    }
}

}  // namespace engine
