#include "platform/linux/wine/wine_parents.h"

#include <map>
#include <tuple>

#include "platform/linux/desktop/x11_window_owners.h"
#include "platform/linux/processes/proc_table.h"
#include "platform/linux/wine/ascii_case.h"
#include "platform/linux/wine/process_image.h"
#include "platform/linux/wine/windows_programs.h"
#include "platform/linux/wine/wine_parent_matching.h"
#include "platform/linux/wine/wine_process_list.h"

namespace platform::linux_detail {
namespace {

std::filesystem::path Canonical(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical;
}

bool IsWineServer(const std::filesystem::path& program) {
    return program.filename().string().starts_with("wineserver");
}

// True when one of the process's open files is the folder (Wine's server keeps its prefix open).
bool HoldsOpen(ProcessId pid, const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(ProcEntry(pid, "fd"), error), end;
         !error && it != end; it.increment(error)) {
        std::error_code linkError;
        auto target = std::filesystem::read_symlink(it->path(), linkError);
        if (!linkError && target == folder) return true;
    }
    return false;
}

// The Linux side of one prefix at one moment: its live Wine processes (our lister left out),
// each named by its id, start time and program, and whether its Wine server runs.
struct PrefixScan {
    std::map<std::tuple<ProcessId, std::uint64_t, std::string>, LinuxWineProcess> Processes;
    bool ServerRuns = false;
};

PrefixScan ScanPrefix(const std::filesystem::path& prefix) {
    PrefixScan scan;
    for (ProcessId pid : ListProcessIds()) {
        if (!IsOwnProcess(pid)) continue;
        auto executable = ReadExecutablePath(pid);
        if (!executable) continue;
        if (IsWineServer(*executable)) {
            scan.ServerRuns = scan.ServerRuns || HoldsOpen(pid, prefix);
            continue;
        }
        if (!IsWineLoader(*executable)) continue;
        auto setup = ReadWineSetup(pid);
        auto stat = ReadProcStat(pid);
        auto image = ReadImageFileName(pid);
        if (!setup || !stat || !image || Canonical(setup->Prefix) != prefix) continue;
        if (IsProcessLister(*image) || !HasLiveThread(pid)) continue;
        scan.Processes[{pid, stat->StartTime, *image}] = {pid, stat->ParentId, *image};
    }
    return scan;
}

// The processes of both scans, apart by whether they ran all along.
LinuxView Compare(const PrefixScan& before, const PrefixScan& after) {
    LinuxView view;
    for (const auto& [identity, process] : after.Processes) {
        (before.Processes.contains(identity) ? view.Steady : view.Changing).push_back(process);
    }
    for (const auto& [identity, process] : before.Processes) {
        if (!after.Processes.contains(identity)) view.Changing.push_back(process);
    }
    return view;
}

struct PrefixQuestion {
    WineSetup Setup;
    std::vector<ProcessId> Processes;
};

void AnswerFor(const PrefixQuestion& question, std::stop_token stop,
               std::unordered_map<ProcessId, WindowsParent>& answers) {
    PrefixScan before = ScanPrefix(question.Setup.Prefix);
    if (!before.ServerRuns || !WindowsProgramPath(kProcessListerFile)) return;
    std::string trouble;
    auto windowsSide = ListWindowsProcesses(question.Setup, stop, &trouble);
    for (ProcessId pid : question.Processes) {
        answers[pid] = WindowsParent{false, 0, windowsSide ? std::string() : trouble};
    }
    if (!windowsSide) return;
    // A process that started or ended meanwhile may be missing from the Windows view.
    LinuxView linuxSide = Compare(before, ScanPrefix(question.Setup.Prefix));

    std::vector<std::uint64_t> windows;
    for (const auto& process : *windowsSide) {
        for (const WineWindow& window : process.Windows) windows.push_back(window.X11);
    }
    auto owners = ReadWindowOwners(windows);
    std::erase_if(*windowsSide,
                  [](const WindowsProcess& process) { return IsProcessLister(process.ImagePath); });
    for (ProcessId pid : question.Processes) {
        if (auto parent = MatchWindowsParent(pid, linuxSide, *windowsSide, owners)) {
            answers[pid] = WindowsParent{true, *parent, {}};
        }
    }
}

}  // namespace

bool IsProcessLister(std::string_view imageFileName) {
    return EqualsIgnoringAsciiCase(FileNamePart(imageFileName), kProcessListerFile);
}

std::unordered_map<ProcessId, WindowsParent> FindWindowsParents(
    const std::vector<ProcessId>& processes, std::stop_token stop) {
    std::map<std::filesystem::path, PrefixQuestion> questions;
    std::unordered_map<ProcessId, WindowsParent> answers;
    for (ProcessId pid : processes) {
        // Wine is asked only about our own programs: the lister runs with the program's loader,
        // which another user's environment would choose.
        if (!IsOwnProcess(pid)) continue;
        auto setup = ReadWineSetup(pid);
        auto image = ReadImageFileName(pid);
        if (image && IsProcessLister(*image)) continue;
        if (!setup || !image) {
            // Caught between two execs, it tells its prefix a moment later: asked again then.
            if (IsStartingWineLoader(pid)) answers[pid] = WindowsParent{};
            continue;
        }
        setup->Prefix = Canonical(setup->Prefix);
        auto [question, added] = questions.try_emplace(setup->Prefix, PrefixQuestion{*setup, {}});
        question->second.Processes.push_back(pid);
    }
    for (const auto& [prefix, question] : questions) {
        if (stop.stop_requested()) break;
        AnswerFor(question, stop, answers);
    }
    return answers;
}

}  // namespace platform::linux_detail
