#pragma once
// A log of one category, named at run time, over the text log file: what the application's
// service container makes for each logger it hands out.
#include <filesystem>
#include <string_view>

#include "host/logging/text_log.h"
#include "shared/services/ilogger.h"

namespace host {

class TextLogSink final : public shared::ILog {
public:
    // Logs in the logs folder of the local application-data folder `localApplicationData`.
    TextLogSink(std::string_view category, const std::filesystem::path& localApplicationData)
        : log_(category, localApplicationData, &platform::LocalNow) {}

    void LogInformation(std::string_view message, bool withCategory, bool withTime,
                        bool withLineEnd) override {
        log_.Append(LogLevel::Information, message, withCategory, withTime, withLineEnd);
    }
    void LogWarning(std::string_view message, bool withCategory, bool withTime,
                    bool withLineEnd) override {
        log_.Append(LogLevel::Warning, message, withCategory, withTime, withLineEnd);
    }
    // `details` is not written.
    void LogError(std::string_view message, std::string_view, bool withCategory, bool withTime,
                  bool withLineEnd) override {
        log_.Append(LogLevel::Error, message, withCategory, withTime, withLineEnd);
    }

private:
    TextLog log_;
};

}  // namespace host
