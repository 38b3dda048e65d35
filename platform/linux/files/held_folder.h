#pragma once
// What a WalkedFolder holds: the descriptor its walk ended at, and its path as named.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/files/walked_folder.h"
#include "platform/linux/posix/descriptor.h"

namespace platform {

class WalkedFolder::Held {
public:
    Held(linux_detail::Descriptor folder, std::filesystem::path path)
        : Folder(std::move(folder)), Path(std::move(path)) {}

    linux_detail::Descriptor Folder;  // opened with O_PATH
    std::filesystem::path Path;
};

namespace linux_detail {

// Copies the file `from` in `fromFolder` (a link there followed as the walk follows them) to the
// name `to` in `toFolder`, only when nothing is there and it holds at most `maxBytes`; as
// WalkedFolder::CopyFileWithoutReplacing.
void CopyFileBetween(const WalkedFolder& fromFolder, std::string_view from,
                     const WalkedFolder& toFolder, std::string_view to, std::size_t maxBytes);

// Renames `from` in `fromFolder` to `to` in `toFolder`, only when nothing is there; as
// WalkedFolder::MoveFileWithoutReplacing.
void MoveFileBetween(const WalkedFolder& fromFolder, std::string_view from,
                     const WalkedFolder& toFolder, std::string_view to);

}  // namespace linux_detail

}  // namespace platform
