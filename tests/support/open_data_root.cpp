/*
 * Lays out an open and a private folder side by side and stages a link from one into the other.
 * For a nested name, OpenWayTo has to run before PlantLink, which makes no folders and needs a
 * parent the other user may write.
 */
#include "tests/support/open_data_root.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/file_text.h"
#include "tests/support/other_user.h"

namespace test_support {

namespace fs = std::filesystem;

OpenDataRoot::OpenDataRoot() : data_(root_ / "data"), elsewhere_(root_ / "home") {
    // Other users must be able to pass through the root to reach the data folder.
    fs::permissions(root_.Path(), static_cast<fs::perms>(0755));
    fs::create_directory(data_);
    // Set separately because the umask trims the mode at creation: 022 would leave 0755.
    fs::permissions(data_, fs::perms::all);
    fs::create_directory(elsewhere_);
    fs::permissions(elsewhere_, fs::perms::owner_all);
}

void OpenDataRoot::OpenWayTo(const fs::path& below) const {
    fs::path folder = data_;
    // For "a/b/c.txt" this opens "a" and then "a/b".
    for (const fs::path& name : below.parent_path()) {
        folder /= name;
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
    }
}

bool OpenDataRoot::PlantLink(uid_t uid, const fs::path& below) const {
    const fs::path link = data_ / below;
    const fs::path target = elsewhere_ / below;
    const fs::path aside = link.string() + ".moved";
    return RunAsUser(uid, [&] {
               // A name with nothing at it yet is fine; any other rename failure ends the child
               // with 1, a failed symlink with 2, and both make PlantLink false.
               if (std::rename(link.c_str(), aside.c_str()) != 0 && errno != ENOENT) return 1;
               return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 2;
           }) == 0;
}

void OpenDataRoot::WriteVictim(const fs::path& below, const std::string& text) const {
    const fs::path file = elsewhere_ / below;
    WriteFileText(file, text);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    for (fs::path folder = file.parent_path(); folder != elsewhere_;
         folder = folder.parent_path()) {
        fs::permissions(folder, fs::perms::owner_all);
    }
}

}  // namespace test_support
