#pragma once
// The system's text log. Each logger appends to log-app-<its creation time>.txt in the user's logs
// folder (platform::LogsFolder); loggers created within the same second share the file. Entries are
// UTF-8 text as given (no byte-order mark), queued in call order and written in the background.
#include <filesystem>
#include <string_view>
#include <utility>

#include "host/logging/text_log.h"
#include "shared/services/ilogger.h"

namespace host {

template <class TCategory>
class Logger final : public shared::ILogger<TCategory> {
public:
    Logger() : log_(TCategory::kLogCategory) {}
    // Logs in the logs folder of the local application-data folder `localApplicationData`
    // instead, stamped by `clock`.
    Logger(const std::filesystem::path& localApplicationData, LocalClock clock)
        : log_(TCategory::kLogCategory, localApplicationData, std::move(clock)) {}

    void LogInformation(std::string_view message, bool withCategory = true, bool withTime = true,
                        bool withLineEnd = true) override {
        log_.Append(LogLevel::Information, message, withCategory, withTime, withLineEnd);
    }

    void LogWarning(std::string_view message, bool withCategory = true, bool withTime = true,
                    bool withLineEnd = true) override {
        log_.Append(LogLevel::Warning, message, withCategory, withTime, withLineEnd);
    }

    // `details` is not written.
    void LogError(std::string_view message, std::string_view /*details*/, bool withCategory = true,
                  bool withTime = true, bool withLineEnd = true) override {
        log_.Append(LogLevel::Error, message, withCategory, withTime, withLineEnd);
    }

    const std::filesystem::path& FilePath() const { return log_.FilePath(); }

    // Waits until every entry logged so far through this log's file is written.
    void Flush() { log_.Flush(); }

private:
    TextLog log_;
};

}  // namespace host
