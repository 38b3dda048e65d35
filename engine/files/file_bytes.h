#pragma once
// A file's bytes, read at once or piece by piece, from a folder that was walked to
// (platform::WalkedFolder): a link at the file's name is followed only when it may be.
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/walked_folder.h"

namespace engine {

// The regular file `name` in `folder`, open for reading. Throws std::runtime_error
// ("cannot open <file>") when it is missing, is no regular file, or cannot be opened.
platform::ReadableFile OpenFileForReading(const platform::WalkedFolder& folder,
                                          std::string_view name);

// Throws std::runtime_error when the file cannot be opened or read.
std::string ReadFileBytes(const platform::WalkedFolder& folder, std::string_view name);

// Hands the file's bytes to `piece` in order, a piece at a time; throws as ReadFileBytes.
void ReadFileInPieces(const platform::WalkedFolder& folder, std::string_view name,
                      const std::function<void(std::string_view)>& piece);

// The next bytes of `file`, up to `capacity`; 0 at its end. Throws std::runtime_error
// ("cannot read <file>") when the read fails.
std::size_t ReadSome(platform::ReadableFile& file, char* out, std::size_t capacity);

}  // namespace engine
