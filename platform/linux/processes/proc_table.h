#pragma once
// Reading the kernel's process table under /proc.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes/process_id.h"

namespace platform::linux_detail {

// The whole content of a small file (a /proc entry), or nothing when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path);

// The fields of /proc/<pid>/stat that the process lookups need.
struct ProcStat {
    char State = '?';  // 'R', 'S', ... 'Z' for a zombie, 'X' when dead
    ProcessId ParentId = 0;
    std::uint64_t StartTime = 0;  // clock ticks after boot: with the id, names one process
    long ThreadCount = 0;         // threads not yet released, an ended first one included
};

std::optional<ProcStat> ReadProcStat(ProcessId pid);

// A thread of the process that has not ended (the first one while it runs), or nothing. The
// first thread of a process may end while others run on (Windows programs run by Wine do this):
// the process then shows the state of an ended process and empty entries, although it lives.
std::optional<ProcessId> LiveThreadOf(ProcessId pid);

// True while any thread of the process has not ended.
bool HasLiveThread(ProcessId pid);

// True for the states of a process that has ended but is not yet collected.
inline bool IsEndedState(char state) {
    return state == 'Z' || state == 'X' || state == 'x';
}

// True when the process belongs to the user this process runs as.
bool IsOwnProcess(ProcessId pid);

// The entries of the process's environment, only when the process belongs to `user`: its real,
// effective, saved and file-system user ids all are `user`. Nothing when it belongs to anybody
// else, or is gone. What is checked and what is read come from the same process, even when its
// id is taken by a new one meanwhile.
std::optional<std::vector<std::string>> ReadEnvironmentOfUser(ProcessId pid, uid_t user);

// The ids of all processes (not threads) now in the table.
std::vector<ProcessId> ListProcessIds();

// A process in the table and the inode of its folder /proc/<pid>. The kernel gives the folder of a
// new process a new inode, so a process whose folder keeps its inode is the same process (the
// inode may also change while the process lives on, when the kernel has let the folder go from
// its cache).
struct ProcessEntry {
    ProcessId Id = 0;
    std::uint64_t Inode = 0;
};
std::vector<ProcessEntry> ListProcessEntries();

// The NUL-separated entries of /proc/<pid>/cmdline or /proc/<pid>/environ (read through a live
// thread when the first one has ended).
std::vector<std::string> ReadNulSeparated(ProcessId pid, const char* entry);

// The value of one variable of the process's environment, or nothing.
std::optional<std::string> ReadEnvironmentValue(ProcessId pid, std::string_view name);

// The target of /proc/<pid>/exe without the kernel's " (deleted)" mark, or nothing (read through
// a live thread when the first one has ended).
std::optional<std::filesystem::path> ReadExecutablePath(ProcessId pid);

std::filesystem::path ProcEntry(ProcessId pid, const char* entry);

}  // namespace platform::linux_detail
