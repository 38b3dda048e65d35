#pragma once
// The text behind every logger: where its file is, and how an entry is put together.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace host {

class LogFileWriter;

enum class LogLevel { Information, Warning, Error };

// The local wall-clock time a log names its file after and stamps its entries with.
using LocalClock = std::function<platform::LocalDateTime()>;

class TextLog {
public:
    // Logs in the user's logs folder (platform::LogsFolder of the local application-data
    // folder), stamped with the current local time.
    explicit TextLog(std::string_view category);
    // Logs in the logs folder of the local application-data folder `localApplicationData`,
    // stamped by `clock`.
    TextLog(std::string_view category, const std::filesystem::path& localApplicationData,
            LocalClock clock);

    // Queues one entry: "[dd.MM.yyyy HH:mm:ss] " when `withTime`, "[<category>:<level>] " when
    // `withCategory`, the message, and CR LF when `withLineEnd`. The file is written in the
    // background, in call order.
    void Append(LogLevel level, std::string_view message, bool withCategory, bool withTime,
                bool withLineEnd);

    // The file this log writes: log-app-yyyy-MM-dd-HH-mm-ss.txt in the logs folder, named after
    // the time the log was created.
    const std::filesystem::path& FilePath() const { return filePath_; }

    // Waits until every entry appended so far is written.
    void Flush();

private:
    std::string category_;
    LocalClock clock_;
    std::filesystem::path filePath_;
    std::shared_ptr<LogFileWriter> writer_;
};

}  // namespace host
