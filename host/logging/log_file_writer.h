#pragma once
// Appends log entries to one file on a background thread, in the order they were handed in.
// Every logger that writes a given file shares that file's writer, so entries of different
// loggers and threads are never interleaved or lost to one another, and the caller only queues.
// The file lies in the user's data folder (platform::DataFile): each batch walks its folder from
// there, made as this user's own (open to this user only; one of another user's, or a link that
// another user may have planted on the way, is refused), and is appended to the file made open
// to this user only, never through a link at its name. What cannot be written is dropped, and
// the first such failure is reported (LogFailureNotice).
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/logging/log_failure_notice.h"

namespace host {

class LogFileWriter {
public:
    // The one writer of `file` in this process (created on first use), whose folder lies in or
    // below `dataFolder`; failures are reported on the standard error stream.
    static std::shared_ptr<LogFileWriter> For(const std::filesystem::path& file,
                                              const std::filesystem::path& dataFolder);

    LogFileWriter(std::filesystem::path file, std::filesystem::path dataFolder,
                  LogFailureNotice& notice);
    // Writes whatever is still queued before it returns.
    ~LogFileWriter();

    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Queues `entry` behind everything queued before; returns without touching the disk.
    void Enqueue(std::string_view entry);

    // Waits until every entry queued before the call has been written (or has failed to be).
    void Flush();

private:
    void WriteQueued();
    void Append(const std::string& text) const;

    const std::filesystem::path file_;
    const std::filesystem::path dataFolder_;
    LogFailureNotice& notice_;
    std::mutex mutex_;
    std::condition_variable queued_;   // work for the writing thread, or the end
    std::condition_variable written_;  // progress for Flush
    std::string pending_;
    std::uint64_t queuedCount_ = 0;
    std::uint64_t writtenCount_ = 0;
    bool writing_ = false;  // a writing thread runs
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace host
