#pragma once
// A file system of a few kilobytes of its own (a tmpfs mounted on a fresh folder), for tests of
// what happens when the disk is full. Mounting needs root; where it cannot be mounted, Path() is
// empty and the test skips with Reason().
#include <filesystem>
#include <string>

#include "tests/support/temp_directory.h"

namespace test_support {

class SmallDisk {
public:
    explicit SmallDisk(std::size_t bytes = 64 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // The mounted folder, or empty.
    const std::filesystem::path& Path() const { return mounted_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return mounted_ / child;
    }
    // Why there is no disk, when there is none.
    const std::string& Reason() const { return reason_; }

private:
    TempDirectory folder_{"lumo-small-disk"};
    std::filesystem::path mounted_;
    std::string reason_;
};

}  // namespace test_support
