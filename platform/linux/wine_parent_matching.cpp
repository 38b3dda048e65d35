/*
 * Finds the Linux id of the process that started a Wine process by lining up two lists of
 * processes, one from Linux and one from Wine. TwoViews first pairs entries whose windows point to
 * a single partner, then falls back on groups with the same program name. ParentOf turns the Linux
 * process into its possible Windows entries, follows their parent ids, and turns the parent back
 * into a Linux id. An empty result means the lists do not settle the question, while 0 can stand
 * for a parent that is gone.
 */
#include "platform/linux/wine_parent_matching.h"

#include <map>
#include <set>

#include "platform/linux/ascii_case.h"
#include "platform/linux/process_image.h"

namespace platform::linux_detail {
namespace {

std::string ProgramKey(std::string_view path) { return AsciiLower(FileNamePart(path)); }

// Keeps pointers into both vectors, so these must outlive the object; MatchWindowsParent uses it
// only within one expression.
class TwoViews {
public:
    TwoViews(const std::vector<LinuxWineProcess>& linuxSide,
             const std::vector<WindowsProcess>& windowsSide,
             const std::unordered_map<std::uint64_t, ProcessId>& windowOwners) {
        for (const auto& process : linuxSide) linux_[process.Id] = &process;
        for (const auto& process : windowsSide) windows_[process.Id] = &process;
        // Needs both maps filled, because it walks windows_ and checks owners against linux_.
        PairByWindows(windowOwners);
    }

    std::optional<ProcessId> ParentOf(ProcessId id) const {
        auto linuxProcess = linux_.find(id);
        if (linuxProcess == linux_.end()) return std::nullopt;
        auto candidates = WindowsCandidates(*linuxProcess->second);
        if (!candidates || candidates->empty()) return std::nullopt;
        std::optional<ProcessId> answer;
        // Every candidate must lead to the same parent. With two unpaired a.exe entries on each
        // side it is unknown which is which, but if both were started by process 500 the answer is
        // still 500.
        for (const WindowsProcess* candidate : *candidates) {
            auto parent = ParentOf(*candidate, *linuxProcess->second);
            if (!parent || (answer && *answer != *parent)) return std::nullopt;
            answer = parent;
        }
        return answer;
    }

private:
    // The processes of one program file name that no window ties to a process of the other view.
    struct Group {
        std::vector<const LinuxWineProcess*> Linux;
        std::vector<const WindowsProcess*> Windows;
        // With unequal counts, one view lists a process the other lacks, so matching by name would
        // be a guess.
        bool Consistent() const { return Linux.size() == Windows.size(); }
    };

    // A Windows process whose windows all name one Linux process of the prefix is that process;
    // a Linux process named by the windows of two Windows processes is left unpaired.
    void PairByWindows(const std::unordered_map<std::uint64_t, ProcessId>& windowOwners) {
        std::map<ProcessId, int> claims;
        std::vector<std::pair<std::uint32_t, ProcessId>> pairs;
        for (const auto& [windowsId, process] : windows_) {
            std::set<ProcessId> owners;
            for (std::uint64_t window : process->X11Windows) {
                auto owner = windowOwners.find(window);
                if (owner != windowOwners.end() && linux_.contains(owner->second)) {
                    owners.insert(owner->second);
                }
            }
            if (owners.size() != 1) continue;
            pairs.emplace_back(windowsId, *owners.begin());
            ++claims[*owners.begin()];
        }
        // A second pass, since a rival claim may turn up late: if Windows processes 32 and 40 both
        // name Linux process 500, claims[500] is 2 and neither is paired.
        for (const auto& [windowsId, linuxId] : pairs) {
            if (claims[linuxId] != 1) continue;
            windowsToLinux_[windowsId] = linuxId;
            linuxToWindows_[linuxId] = windowsId;
        }
    }

    Group UnpairedOf(const std::string& key) const {
        Group group;
        for (const auto& [id, process] : linux_) {
            if (!linuxToWindows_.contains(id) && ProgramKey(process->ProgramName) == key) {
                group.Linux.push_back(process);
            }
        }
        for (const auto& [id, process] : windows_) {
            if (!windowsToLinux_.contains(id) && ProgramKey(process->ImagePath) == key) {
                group.Windows.push_back(process);
            }
        }
        return group;
    }

    // The Windows processes that may be this Linux process; nothing when the views disagree.
    std::optional<std::vector<const WindowsProcess*>> WindowsCandidates(
        const LinuxWineProcess& process) const {
        if (auto paired = linuxToWindows_.find(process.Id); paired != linuxToWindows_.end()) {
            return std::vector{windows_.at(paired->second)};
        }
        Group group = UnpairedOf(ProgramKey(process.ProgramName));
        if (!group.Consistent()) return std::nullopt;
        return group.Windows;
    }

    // The Linux id of a Windows process; nothing unless exactly one process can be it.
    std::optional<ProcessId> LinuxOf(const WindowsProcess& process) const {
        if (auto paired = windowsToLinux_.find(process.Id); paired != windowsToLinux_.end()) {
            return paired->second;
        }
        Group group = UnpairedOf(ProgramKey(process.ImagePath));
        // Stricter than WindowsCandidates: two groups of 2 agree in size, but do not tell which
        // Linux process is the parent.
        if (!group.Consistent() || group.Linux.size() != 1) return std::nullopt;
        return group.Linux.front()->Id;
    }

    std::optional<ProcessId> ParentOf(const WindowsProcess& process,
                                      const LinuxWineProcess& linuxProcess) const {
        if (process.ParentId == 0) return linuxProcess.ParentId;
        auto parent = windows_.find(process.ParentId);
        if (parent == windows_.end()) return 0;
        const WindowsProcess& candidate = *parent->second;
        // Ids are reused. A recorded parent created at 200 cannot have started a process created
        // at 100; when either time is 0, the check is skipped and the id is believed.
        if (candidate.CreationTime != 0 && process.CreationTime != 0 &&
            candidate.CreationTime > process.CreationTime) {
            return 0;  // a later program has the ended parent's id
        }
        return LinuxOf(candidate);
    }

    std::map<ProcessId, const LinuxWineProcess*> linux_;
    std::map<std::uint32_t, const WindowsProcess*> windows_;
    // These two maps mirror each other and hold one-to-one pairs; an id absent from them is
    // matched by program name.
    std::map<std::uint32_t, ProcessId> windowsToLinux_;
    std::map<ProcessId, std::uint32_t> linuxToWindows_;
};

}  // namespace

std::optional<ProcessId> MatchWindowsParent(
    ProcessId process, const std::vector<LinuxWineProcess>& linuxSide,
    const std::vector<WindowsProcess>& windowsSide,
    const std::unordered_map<std::uint64_t, ProcessId>& windowOwners) {
    return TwoViews(linuxSide, windowsSide, windowOwners).ParentOf(process);
}

}  // namespace platform::linux_detail
