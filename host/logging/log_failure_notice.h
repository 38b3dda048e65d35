#pragma once
// Says once that the log cannot be written. The log is where the program reports, so its own
// failure has nowhere else to go than a stream (the standard error stream); later failures are
// not repeated, so a log that keeps failing does not flood it.
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string_view>

namespace host {

class LogFailureNotice {
public:
    explicit LogFailureNotice(std::ostream& out) : out_(out) {}

    // The process's notice, on the standard error stream.
    static LogFailureNotice& OnStandardError();

    // Writes one line naming `file` and `reason` the first time it is called; nothing later.
    // Any thread.
    void Report(const std::filesystem::path& file, std::string_view reason);

private:
    std::ostream& out_;
    std::mutex mutex_;
    bool reported_ = false;
};

}  // namespace host
