/*
 * Follows a text file on a background task and raises an event at most once, when text read after
 * opening contains the trigger, ignoring ASCII case. Construction starts the task, which waits for
 * the file to appear, jumps to its end and then polls for growth. The task shares ownership of the
 * core, so that state stays valid even if disposal stops waiting before the loop has ended.
 */
#include "host/overlay_hook.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

#include "host/line_splitter.h"

namespace host {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadSize = 1024;

// Only a to z are folded, so the result does not depend on the locale; other bytes must match
// exactly.
char FoldAsciiCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return FoldAsciiCase(a) == FoldAsciiCase(b);
           }) != text.end();
}

// The error_code overload turns a failed lookup into false instead of an exception, so the watch
// loop keeps polling.
bool FileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

struct OverlayHook::Core {
    Core(std::string path, std::string text)
        : logPath(std::move(path)), triggerText(std::move(text)) {}

    const std::string logPath;
    const std::string triggerText;
    std::stop_source stopSource;
    Event<> triggered;

    // Follows the file until a new line holds the trigger text or the stop comes. A file that
    // cannot be opened or read ends it quietly; a handler's exception ends it too.
    void WatchLoop() {
        const std::stop_token stop = stopSource.get_token();
        while (!FileExists(logPath)) {
            if (!SleepUnlessStopped(500ms, stop)) {
                return;
            }
        }
        const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(logPath.c_str(), "rb"));
        // Starting at the end keeps a trigger line already in the file from raising the event.
        if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
            return;
        }
        LineSplitter lines;
        std::array<char, kReadSize> buffer{};
        while (!stop.stop_requested()) {
            std::optional<std::string> line = lines.TakeLine();
            if (!line) {
                const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
                if (count > 0) {
                    lines.Append(std::string_view(buffer.data(), count));
                    continue;
                }
                if (std::ferror(file.get())) {
                    return;
                }
                // The end-of-file flag is sticky; left set, it could make later reads return
                // nothing although the file has grown.
                std::clearerr(file.get());
                // At the end of the file, what has been written of a line so far counts as one.
                line = lines.TakeRest();
                if (!line) {
                    if (!SleepUnlessStopped(50ms, stop)) {
                        return;
                    }
                    continue;
                }
            }
            if (ContainsIgnoringCase(*line, triggerText)) {
                triggered.Raise();
                return;
            }
        }
    }
};

OverlayHook::OverlayHook(std::string logPath, std::string triggerText)
    : core_(std::make_shared<Core>(std::move(logPath), std::move(triggerText))),
      watchTask_(BackgroundTask::Run([core = core_] { core->WatchLoop(); })) {}

OverlayHook::~OverlayHook() {
    Dispose();
}

Event<>& OverlayHook::Triggered() {
    return core_->triggered;
}

void OverlayHook::Dispose() {
    if (disposed_.exchange(true)) {
        return;
    }
    core_->stopSource.request_stop();
    // A Triggered handler runs on the watching thread and may call this; waiting there would be
    // the task waiting for itself. Other threads wait at most one second.
    if (!watchTask_.IsCurrentThread()) {
        watchTask_.WaitFor(1000ms);
    }
}

}  // namespace host
