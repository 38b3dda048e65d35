// The path-named steps of the stored-files port: each walks the file's folder (WalkedFolder) and
// takes its step there.
#include "platform/files/stored_files.h"

#include "platform/files/walked_folder.h"
#include "platform/linux/files/held_folder.h"
#include "platform/linux/files/path_walk.h"
#include "platform/linux/files/staged_file.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

fs::path FolderOf(const fs::path& file) {
    // A bare name such as "a.txt" has no parent path, and its folder is then the working
    // directory.
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string NameOf(const fs::path& file) {
    return file.filename().string();
}

// The walked folder of `file`; a folder missing on the way is told for the file.
WalkedFolder FolderHolding(const fs::path& file) {
    try {
        return WalkedFolder::Open(FolderOf(file));
    } catch (const PathNotFoundError&) {
        throw PathNotFoundError(file);
    }
}

}  // namespace

FileAccessDeniedError::FileAccessDeniedError(const fs::path& file)
    : FileWriteError("Access to the path '" + file.string() + "' is denied.") {}

class FileReplacement::Staged : public linux_detail::StagedFile {
public:
    using StagedFile::StagedFile;
};

// The walked folder is a temporary that ends with this constructor, so the staged file gets a
// descriptor of its own and does not borrow this one.
FileReplacement::FileReplacement(const fs::path& file, NewFilePermissions permissions)
    : FileReplacement(FolderHolding(file), NameOf(file), permissions) {}

FileReplacement::FileReplacement(const WalkedFolder& folder, std::string_view name,
                                 NewFilePermissions permissions, LinkAtName link) {
    const fs::path file = folder / name;
    const int held = folder.Handle().Folder.Get();
    linux_detail::FileInFolder target;
    try {
        // With Follow, the file that a link leads to is replaced and the link stays. Otherwise the
        // entry at the name itself is replaced, link or not; the walk to "." gives a second
        // descriptor of the same folder for the staged file to own.
        target = link == LinkAtName::Follow
                     ? linux_detail::FollowFileLinks(held, name)
                     : linux_detail::FileInFolder{linux_detail::WalkToFolder(held, "."),
                                                  std::string(name)};
    } catch (const linux_detail::WalkError& error) {
        if (error.RefusedLink()) throw FileAccessDeniedError(file);
        linux_detail::FailWrite("Cannot replace " + file.string(), error.Error());
    }
    staged_ = std::make_unique<Staged>(std::move(target), file, permissions);
}

// Defined here, where Staged is a complete type, as the deletion of staged_ needs.
FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view bytes) {
    staged_->Write(bytes);
}

void FileReplacement::Commit() {
    staged_->Commit();
}

void FileReplacement::CommitWithoutReplacing() {
    staged_->CommitWithoutReplacing();
}

void ReplaceFile(const fs::path& file, std::string_view contents, NewFilePermissions permissions) {
    // When Write or Commit throws, the destructor of `replacement` removes the temporary file and
    // the old file keeps its contents.
    FileReplacement replacement(file, permissions);
    replacement.Write(contents);
    replacement.Commit();
}

void CopyFileWithoutReplacing(const fs::path& from, const fs::path& to, std::size_t maxBytes) {
    // C++ leaves open which argument is evaluated first, so when both folders are missing the
    // error may name either file. The same holds for the move below.
    linux_detail::CopyFileBetween(FolderHolding(from), NameOf(from), FolderHolding(to), NameOf(to),
                                  maxBytes);
}

void MoveFileWithoutReplacing(const fs::path& from, const fs::path& to) {
    linux_detail::MoveFileBetween(FolderHolding(from), NameOf(from), FolderHolding(to), NameOf(to));
}

}  // namespace platform
