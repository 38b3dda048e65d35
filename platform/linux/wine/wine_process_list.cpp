/*
 * Gets the Windows processes of a prefix from the lister program and parses its text answer.
 * ListWindowsProcesses finds the program, asks it and passes the output on to be split into lines,
 * tab-separated fields and windows. The answer is taken whole or not at all, since a running
 * parent absent from the list would look like one that has ended. On failure the reason goes back
 * as text beside the empty result.
 */
#include "platform/linux/wine/wine_process_list.h"

#include <charconv>

#include "platform/linux/wine/resident_wine_lister.h"
#include "platform/linux/wine/windows_programs.h"
#include "wine/process_list_format.h"

namespace platform::linux_detail {
namespace {

// The whole text must be one decimal number that fits the type: "12x", "+5", an empty text and an
// overflow are refused. The value may already have changed when this returns false, as "12x"
// stores 12 first.
template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Empty fields are kept, so n tabs give n + 1 fields. Even an empty line gives one field, which
// lets the caller read fields[0] without a check.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        auto tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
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

// "-", or windows separated by commas.
std::optional<std::vector<WineWindow>> ParseWindows(std::string_view text) {
    std::vector<WineWindow> windows;
    // The dash stands for no windows. An empty text or a trailing comma is malformed, because the
    // piece without a colon fails in ParseWindow; "41:7,52:9" gives window 41 with handle 7 and
    // window 52 with handle 9.
    if (text == "-") return windows;
    for (;;) {
        auto comma = text.find(',');
        auto window = ParseWindow(text.substr(0, comma));
        if (!window) return std::nullopt;
        windows.push_back(*window);
        if (comma == std::string_view::npos) return windows;
        text.remove_prefix(comma + 1);
    }
}

// One "process" line; nothing, and what is wrong with it in `whyNot`, when it is malformed.
std::optional<WindowsProcess> ParseProcessLine(std::string_view line, std::string& whyNot) {
    constexpr std::size_t kFieldCount = 6;
    auto fields = SplitFields(line);
    if (fields[0] != "process") {
        whyNot = "it is not a process line";
        return std::nullopt;
    }
    // The count must be settled before the fields are read by index below.
    if (fields.size() != kFieldCount) {
        whyNot = "it has " + std::to_string(fields.size()) + " fields instead of " +
                 std::to_string(kFieldCount);
        return std::nullopt;
    }
    WindowsProcess process;
    if (!ParseNumber(fields[1], process.Id) || !ParseNumber(fields[2], process.ParentId) ||
        !ParseNumber(fields[3], process.CreationTime)) {
        whyNot = "an id or the creation time is not a number";
        return std::nullopt;
    }
    auto windows = ParseWindows(fields[4]);
    auto imagePath = process_list_format::UnescapeField(fields[5]);
    if (!windows) {
        whyNot = "its windows are malformed";
        return std::nullopt;
    }
    if (!imagePath) {
        whyNot = "its image path holds a malformed escape or a control character";
        return std::nullopt;
    }
    process.Windows = std::move(*windows);
    process.ImagePath = std::move(*imagePath);
    return process;
}

// Reads lines until the closing "end". An answer of just that line is a valid empty list, which
// differs from the nothing returned on failure.
std::optional<std::vector<WindowsProcess>> ParseAnswer(std::string_view output,
                                                       std::string& whyNot) {
    std::vector<WindowsProcess> processes;
    for (int lineNumber = 1; !output.empty(); ++lineNumber) {
        auto end = output.find('\n');
        // Text after the last line break is a line cut short, so it is not parsed; even "end"
        // needs its line break to count.
        if (end == std::string_view::npos) break;
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end + 1);
        // Windows programs may end lines with a carriage return and a line feed, and the extra
        // character would spoil the comparisons and the last field.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == "error") {
            whyNot = "the lister could not take the processes";
            return std::nullopt;
        }
        if (line == "end") {
            // Output after the closing line rejects the answer, even though the processes before
            // it were read without trouble.
            if (output.empty()) return processes;
            whyNot = "it goes on after its closing line";
            return std::nullopt;
        }
        auto process = ParseProcessLine(line, whyNot);
        if (!process) {
            // Lines are counted from 1, and the reason that ParseProcessLine gave is kept behind
            // the number.
            whyNot = "line " + std::to_string(lineNumber) + ": " + whyNot;
            return std::nullopt;
        }
        processes.push_back(std::move(*process));
    }
    whyNot = "it ends without its closing line";
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<WindowsProcess>> ParseWindowsProcessList(std::string_view output,
                                                                   std::string* whyNot) {
    std::string why;
    auto processes = ParseAnswer(output, why);
    // The caller may pass null for whyNot, and on success its text is left untouched.
    if (!processes && whyNot) *whyNot = why;
    return processes;
}

std::optional<std::vector<WindowsProcess>> ListWindowsProcesses(const WineSetup& setup,
                                                                std::stop_token stop,
                                                                std::string* whyNot) {
    std::string why;
    std::optional<std::vector<WindowsProcess>> list;
    // The variable declared here stays in scope in the else branch, where it is known to hold a
    // path.
    if (auto lister = WindowsProgramPath(kProcessListerFile); !lister) {
        why = "the process lister " + std::string(kProcessListerFile) + " is not installed";
    } else if (auto output = AskResidentLister(setup, *lister, stop, why)) {
        std::string malformed;
        list = ParseWindowsProcessList(*output, &malformed);
        if (!list) why = "the process lister's answer cannot be read: " + malformed;
    }
    // By now why holds the reason of the stage that failed. An empty list is still a success and
    // does not come here.
    if (!list && whyNot) *whyNot = why;
    return list;
}

}  // namespace platform::linux_detail
