/*
 * Mounts a size-limited tmpfs on a fresh temporary folder and sets the mounted path only once that
 * succeeds, so an empty path tells the destructor there is nothing to unmount.
 */
#include "tests/support/small_disk.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {

SmallDisk::SmallDisk(std::size_t bytes) {
    if (::geteuid() != 0) {
        reason_ = "mounting a small file system needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        reason_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
        return;
    }
    mounted_ = folder_.Path();
}

SmallDisk::~SmallDisk() {
    // Runs before folder_ removes its directory, since members are destroyed after this body;
    // MNT_DETACH works even while files are open.
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
}

}  // namespace test_support
