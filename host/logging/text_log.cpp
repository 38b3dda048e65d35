/*
 * Names a log's file and puts its entries together as text, then leaves the writing to the
 * LogFileWriter shared by all logs of the same file.
 */
#include "host/logging/text_log.h"

#include <cstdio>

#include "host/logging/log_file_writer.h"
#include "platform/files/paths.h"

namespace host {

namespace {

// "yyyy-MM-dd-HH-mm-ss", the time part of a log file's name.
std::string FileNameTime(const platform::LocalDateTime& t) {
    // A four-digit year gives 19 characters plus the terminator; snprintf would cut a longer text
    // instead of overrunning the buffer.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d-%02d-%02d", t.Year, t.Month, t.Day,
                  t.Hour, t.Minute, t.Second);
    return text;
}

// "dd.MM.yyyy HH:mm:ss", the time stamp of an entry.
std::string EntryTime(const platform::LocalDateTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.Day, t.Month, t.Year,
                  t.Hour, t.Minute, t.Second);
    return text;
}

// The leading colon joins the level to the category, as in "[Main:Warning] ".
std::string_view LevelText(LogLevel level) {
    switch (level) {
        case LogLevel::Information:
            return ":Information";
        case LogLevel::Warning:
            return ":Warning";
        case LogLevel::Error:
            return ":Error";
    }
    return "";
}

}  // namespace

TextLog::TextLog(std::string_view category)
    : TextLog(category, platform::LocalApplicationData(), &platform::LocalNow) {}

// Members are initialised in the header's order: filePath_ calls clock_, and writer_ needs
// filePath_, so that order must stay.
TextLog::TextLog(std::string_view category, const std::filesystem::path& localApplicationData,
                 LocalClock clock)
    : category_(category),
      clock_(std::move(clock)),
      filePath_(platform::LogsFolder(localApplicationData) /
                ("log-app-" + FileNameTime(clock_()) + ".txt")),
      writer_(LogFileWriter::For(filePath_, localApplicationData)) {}

void TextLog::Append(LogLevel level, std::string_view message, bool withCategory, bool withTime,
                     bool withLineEnd) {
    std::string entry;
    // The 40 covers the fixed parts at their longest: 22 for the time, 15 around the category with
    // ":Information", 2 for the line end.
    entry.reserve(message.size() + category_.size() + 40);
    if (withTime) {
        entry += '[';
        entry += EntryTime(clock_());
        entry += "] ";
    }
    if (withCategory) {
        entry += '[';
        entry += category_;
        entry += LevelText(level);
        entry += "] ";
    }
    entry += message;
    if (withLineEnd) entry += "\r\n";
    // Queued in one piece, so another log sharing the file cannot write into the middle of it.
    writer_->Enqueue(entry);
}

void TextLog::Flush() {
    writer_->Flush();
}

}  // namespace host
