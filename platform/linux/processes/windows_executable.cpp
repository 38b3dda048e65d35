/*
 * Reads a file's first two bytes, repeating interrupted reads; a shorter or unreadable file does
 * not count as a Windows program.
 */
#include "platform/linux/processes/windows_executable.h"

#include <unistd.h>

#include <cerrno>

namespace platform::linux_detail {

bool StartsAsWindowsExecutable(int file) {
    char magic[2] = {};
    ssize_t got = 0;
    do {
        got = ::pread(file, magic, sizeof magic, 0);
    } while (got < 0 && errno == EINTR);
    return got == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

}  // namespace platform::linux_detail
