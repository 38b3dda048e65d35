#include "host/overlay/overlay_hook.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string_view>

#include "host/overlay/line_splitter.h"
#include "platform/files/walked_folder.h"

namespace host {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReadSize = 1024;
// The longest line kept; the rest of a longer one is skipped. The game's lines are short, but
// anybody who may write its folder may write its log.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

char FoldAsciiCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return FoldAsciiCase(a) == FoldAsciiCase(b);
           }) != text.end();
}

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
        try {
            std::optional<platform::ReadableFile> file = WaitForFile(stop);
            if (file) Follow(*file, stop);
        } catch (const platform::FileError&) {
            // The file could not be opened (not a regular file, a link of another user's) or
            // read: the watch ends.
        }
    }

    // The file, open and at its end, once it exists; nothing when the stop comes first.
    std::optional<platform::ReadableFile> WaitForFile(const std::stop_token& stop) const {
        const std::filesystem::path path(logPath);
        const std::string name = path.filename().string();
        for (;;) {
            try {
                const platform::WalkedFolder folder = platform::WalkedFolder::Open(
                    path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
                if (folder.KindOf(name) != platform::EntryKind::Missing) {
                    platform::ReadableFile file = folder.OpenForReading(name);
                    file.SeekToEnd();
                    return file;
                }
            } catch (const platform::PathNotFoundError&) {
                // Its folder is not there yet either.
            }
            if (!SleepUnlessStopped(500ms, stop)) {
                return std::nullopt;
            }
        }
    }

    void Follow(platform::ReadableFile& file, const std::stop_token& stop) {
        LineSplitter lines;
        std::array<char, kReadSize> buffer{};
        while (!stop.stop_requested()) {
            std::optional<std::string> line = lines.TakeLine();
            if (!line) {
                if (lines.PendingSize() > kMaxLineBytes) {
                    lines.SkipLine();
                }
                const std::size_t count = file.Read(buffer.data(), buffer.size());
                if (count > 0) {
                    lines.Append(std::string_view(buffer.data(), count));
                    continue;
                }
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
    if (!watchTask_.IsCurrentThread()) {
        watchTask_.WaitFor(1000ms);
    }
}

}  // namespace host
