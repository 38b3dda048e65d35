#include "platform/linux/processes/proc_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/linux/posix/descriptor.h"

namespace platform::linux_detail {

std::filesystem::path ProcEntry(ProcessId pid, const char* entry) {
    return std::filesystem::path("/proc") / std::to_string(pid) / entry;
}

namespace {

// The whole content of `name` in the folder `folder` (AT_FDCWD: the working folder).
std::optional<std::string> ReadSmallFileAt(int folder, const char* name) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

std::vector<std::string> SplitAtNuls(std::string_view rest) {
    std::vector<std::string> parts;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        parts.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return parts;
}

// Whether the "Uid:" line of /proc/<pid>/status (real, effective, saved and file-system ids)
// names `user` four times.
bool StatusNamesOnlyUser(std::string_view status, uid_t user) {
    constexpr std::string_view kLabel = "Uid:";
    std::size_t start = status.starts_with(kLabel) ? 0 : status.find("\nUid:");
    if (start == std::string_view::npos) return false;
    start += status[start] == '\n' ? kLabel.size() + 1 : kLabel.size();
    std::string_view line = status.substr(start, status.find('\n', start) - start);
    int ids = 0;
    while (!line.empty()) {
        const std::size_t from = line.find_first_not_of(" \t");
        if (from == std::string_view::npos) break;
        line.remove_prefix(from);
        uid_t id = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), id);
        if (error != std::errc() || id != user) return false;
        line.remove_prefix(static_cast<std::size_t>(end - line.data()));
        ++ids;
    }
    return ids == 4;
}

std::optional<ProcStat> ParseStat(std::string_view text) {
    // "pid (comm) state ppid ..." where comm may itself hold ')' and blanks.
    auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    // Fields after comm: [0] state, [1] ppid, ..., [17] num_threads, [19] starttime.
    std::string_view fields[20];
    std::size_t count = 0;
    while (!rest.empty() && count < std::size(fields)) {
        auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        auto end = rest.find(' ');
        fields[count++] = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (count < std::size(fields) || fields[0].empty()) return std::nullopt;
    ProcStat stat;
    stat.State = fields[0][0];
    auto parse = [](std::string_view field, auto& value) {
        auto [ptr, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        return error == std::errc() && ptr == field.data() + field.size();
    };
    if (!parse(fields[1], stat.ParentId) || !parse(fields[17], stat.ThreadCount) ||
        !parse(fields[19], stat.StartTime)) {
        return std::nullopt;
    }
    return stat;
}

std::optional<ProcStat> ReadStatFile(const std::filesystem::path& path) {
    auto text = ReadSmallFile(path);
    return text ? ParseStat(*text) : std::nullopt;
}

// The entries of a folder of numbered entries (/proc, /proc/<pid>/task), with their inodes.
std::vector<ProcessEntry> NumberedEntries(const char* folder) {
    std::vector<ProcessEntry> entries;
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return entries;
    while (dirent* entry = ::readdir(dir)) {
        ProcessId id = 0;
        const char* name = entry->d_name;
        auto [ptr, error] = std::from_chars(name, name + std::strlen(name), id);
        if (error == std::errc() && *ptr == '\0' && id > 0) entries.push_back({id, entry->d_ino});
    }
    ::closedir(dir);
    return entries;
}

std::filesystem::path ThreadEntry(ProcessId pid, ProcessId thread, const char* entry) {
    return ProcEntry(pid, "task") / std::to_string(thread) / entry;
}

// A live thread to read in place of the first one, when the first has ended while others run:
// the entries of an ended thread are empty or unreadable.
std::optional<ProcessId> StandInThread(ProcessId pid) {
    auto thread = LiveThreadOf(pid);
    return thread && *thread != pid ? thread : std::nullopt;
}

}  // namespace

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path) {
    return ReadSmallFileAt(AT_FDCWD, path.c_str());
}

// Read on every poll of every process: one open, one read and no allocation in the usual case.
std::optional<ProcStat> ReadProcStat(ProcessId pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[1024];
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (count <= 0) return std::nullopt;
    if (static_cast<std::size_t>(count) == sizeof buffer) return ReadStatFile(path);  // longer
    return ParseStat(std::string_view(buffer, static_cast<std::size_t>(count)));
}

std::optional<ProcessId> LiveThreadOf(ProcessId pid) {
    auto stat = ReadProcStat(pid);
    if (!stat) return std::nullopt;
    if (!IsEndedState(stat->State)) return pid;
    if (stat->ThreadCount <= 1) return std::nullopt;  // the ended first thread alone
    for (const ProcessEntry& thread : NumberedEntries(ProcEntry(pid, "task").c_str())) {
        auto threadStat = ReadStatFile(ThreadEntry(pid, thread.Id, "stat"));
        if (threadStat && !IsEndedState(threadStat->State)) return thread.Id;
    }
    return std::nullopt;
}

bool HasLiveThread(ProcessId pid) {
    return LiveThreadOf(pid).has_value();
}

bool IsOwnProcess(ProcessId pid) {
    struct stat entry {};
    return ::stat(ProcEntry(pid, "").c_str(), &entry) == 0 && entry.st_uid == ::geteuid();
}

std::vector<ProcessEntry> ListProcessEntries() {
    return NumberedEntries("/proc");
}

std::vector<ProcessId> ListProcessIds() {
    std::vector<ProcessId> ids;
    for (const ProcessEntry& entry : ListProcessEntries()) ids.push_back(entry.Id);
    return ids;
}

std::vector<std::string> ReadNulSeparated(ProcessId pid, const char* entry) {
    auto text = ReadSmallFile(ProcEntry(pid, entry));
    if (!text || text->empty()) {
        // A live thread shares the memory of the process.
        if (auto thread = StandInThread(pid))
            text = ReadSmallFile(ThreadEntry(pid, *thread, entry));
    }
    return text ? SplitAtNuls(*text) : std::vector<std::string>{};
}

std::optional<std::vector<std::string>> ReadEnvironmentOfUser(ProcessId pid, uid_t user) {
    // Entries read through the process's own folder, held open, belong to that process: once it
    // has ended the folder reads nothing, also when a new process has its id.
    const Descriptor folder(::open(ProcEntry(pid, "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) return std::nullopt;
    // The folder's owner is not enough: a process that may not be inspected shows root there.
    const auto status = ReadSmallFileAt(folder.Get(), "status");
    if (!status || !StatusNamesOnlyUser(*status, user)) return std::nullopt;
    auto text = ReadSmallFileAt(folder.Get(), "environ");
    // A live thread shares the memory of the process.
    if (!text || text->empty()) {
        if (auto thread = StandInThread(pid)) {
            const std::string entry = "task/" + std::to_string(*thread) + "/environ";
            text = ReadSmallFileAt(folder.Get(), entry.c_str());
        }
    }
    if (!text) return std::nullopt;
    return SplitAtNuls(*text);
}

std::optional<std::string> ReadEnvironmentValue(ProcessId pid, std::string_view name) {
    for (const auto& entry : ReadNulSeparated(pid, "environ")) {
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> ReadExecutablePath(ProcessId pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(ProcEntry(pid, "exe"), error);
    if (error && error != std::errc::permission_denied) {
        if (auto thread = StandInThread(pid)) {
            target = std::filesystem::read_symlink(ThreadEntry(pid, *thread, "exe"), error);
        }
    }
    if (error || target.empty()) return std::nullopt;
    std::string text = target.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
        text.resize(text.size() - kDeleted.size());
    }
    return std::filesystem::path(text);
}

}  // namespace platform::linux_detail
