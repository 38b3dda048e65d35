/*
 * Fetches the lister's text answer and turns it into process records. ListWindowsProcesses locates
 * the lister, asks it through AskResidentLister and hands the text to ParseWindowsProcessList,
 * which reads one tab-separated process per line up to a closing "end" line. Parsing is all or
 * nothing: one bad number, window or line discards the whole answer, so callers never get a
 * partial list.
 */
#include "platform/linux/wine_process_list.h"

#include <charconv>

#include "platform/linux/resident_wine_lister.h"
#include "platform/linux/windows_programs.h"

namespace platform::linux_detail {
namespace {

// Succeeds only when the entire text is a number that fits: 12x and an empty text fail, and so
// does 4294967296 for a 32-bit id.
template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Splits at the first `count` tabs; the last part keeps any further tabs.
std::vector<std::string_view> SplitFields(std::string_view line, std::size_t count) {
    // The parts point into the text of `line`, so that text must outlive them.
    std::vector<std::string_view> fields;
    while (fields.size() < count) {
        auto tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    return fields;
}

// "<X11 window>:<window handle>".
std::optional<WineWindow> ParseWindow(std::string_view text) {
    auto colon = text.find(':');
    WineWindow window;
    if (colon == std::string_view::npos || !ParseNumber(text.substr(0, colon), window.X11) ||
        !ParseNumber(text.substr(colon + 1), window.Handle)) {
        return std::nullopt;
    }
    return window;
}

std::optional<WindowsProcess> ParseProcessLine(std::string_view line) {
    auto fields = SplitFields(line, 5);
    // Five tabs give six parts; a line with fewer tabs gives fewer and is rejected. Further tabs
    // stay in the image path.
    if (fields.size() != 6 || fields[0] != "process") return std::nullopt;
    WindowsProcess process;
    if (!ParseNumber(fields[1], process.Id) || !ParseNumber(fields[2], process.ParentId) ||
        !ParseNumber(fields[3], process.CreationTime)) {
        return std::nullopt;
    }
    if (fields[4] != "-") {
        std::string_view windows = fields[4];
        while (true) {
            auto comma = windows.find(',');
            // Without a comma, npos makes substr take the rest. For 7:10,8:11 the passes yield
            // 7:10 and then 8:11, while a trailing comma leaves an empty text that fails.
            auto window = ParseWindow(windows.substr(0, comma));
            if (!window) return std::nullopt;
            process.Windows.push_back(*window);
            if (comma == std::string_view::npos) break;
            windows.remove_prefix(comma + 1);
        }
    }
    process.ImagePath = std::string(fields[5]);
    return process;
}

}  // namespace

std::optional<std::vector<WindowsProcess>> ParseWindowsProcessList(std::string_view output) {
    std::vector<WindowsProcess> processes;
    while (!output.empty()) {
        auto end = output.find('\n');
        if (end == std::string_view::npos) return std::nullopt;  // cut short
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Must be the last line, as text after it makes the answer invalid. A lone end line gives
        // an empty list, which differs from no list.
        if (line == "end") return output.empty() ? std::optional(processes) : std::nullopt;
        auto process = ParseProcessLine(line);
        if (!process) return std::nullopt;
        processes.push_back(std::move(*process));
    }
    return std::nullopt;  // no closing line
}

std::optional<std::vector<WindowsProcess>> ListWindowsProcesses(const WineSetup& setup,
                                                                std::stop_token stop,
                                                                std::string* whyNot) {
    std::string why;
    std::optional<std::vector<WindowsProcess>> list;
    if (auto lister = WindowsProgramPath(kProcessListerFile); !lister) {
        why = "the process lister " + std::string(kProcessListerFile) + " is not installed";
    } else if (auto output = AskResidentLister(setup, *lister, stop, why)) {
        list = ParseWindowsProcessList(*output);
        if (!list) why = "the process lister's answer cannot be read";
    }
    // On success `whyNot` is left untouched.
    if (!list && whyNot) *whyNot = why;
    return list;
}

}  // namespace platform::linux_detail
