#pragma once
// A log that keeps what it is given, for checking the engine's log lines in tests.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/services/ilogger.h"

namespace engine::testing {

template <class TCategory>
class RecordingLogger : public shared::ILogger<TCategory> {
public:
    struct Entry {
        char Level;  // 'I', 'W' or 'E'
        std::string Message;
        bool WithCategory, WithTime, WithLineEnd;
    };

    void LogInformation(std::string_view message, bool withCategory, bool withTime,
                        bool withLineEnd) override {
        Add('I', message, withCategory, withTime, withLineEnd);
    }
    void LogWarning(std::string_view message, bool withCategory, bool withTime,
                    bool withLineEnd) override {
        Add('W', message, withCategory, withTime, withLineEnd);
    }
    void LogError(std::string_view message, std::string_view, bool withCategory, bool withTime,
                  bool withLineEnd) override {
        Add('E', message, withCategory, withTime, withLineEnd);
    }

    std::vector<Entry> Entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    // Every message concatenated, as the pieces of a line read in the log file.
    std::string Text() const {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const Entry& e : entries_) {
            text += e.Message;
            if (e.WithLineEnd) text += "\n";
        }
        return text;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    void Add(char level, std::string_view message, bool withCategory, bool withTime,
             bool withLineEnd) {
        std::lock_guard lock(mutex_);
        entries_.push_back({level, std::string(message), withCategory, withTime, withLineEnd});
    }

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace engine::testing
