/*
 * Joins two lists of the processes of one prefix, one with Linux ids and one with Windows ids, to
 * find the Linux id of a program's Windows parent. Construction first fixes the pairs that window
 * ownership shows, then groups the rest into components by program name. A query goes from the
 * Linux process to the Windows processes it may be, from those to their Windows parents, and from
 * there back to Linux ids. It gives an answer only when these routes agree, and nothing otherwise.
 */
#include "platform/linux/wine/wine_parent_matching.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "platform/linux/wine/ascii_case.h"
#include "platform/linux/wine/process_image.h"
#include "platform/linux/wine/wine_paths.h"

namespace platform::linux_detail {
namespace {

// A program as both views can name it: its file name, and its full Windows path where known.
struct Program {
    std::string FileName;
    // Stays empty when the path names no drive; MayBe then has just the file name to go by.
    std::optional<std::string> FullPath;

    explicit Program(std::string_view path) : FileName(AsciiLower(FileNamePart(path))) {
        if (!IsWindowsDrivePath(path)) return;
        std::string full = AsciiLower(path);
        // Both spellings of a separator must compare equal, since the two views may differ there:
        // \\?\C:/Games/Run.exe ends up as c:\games\run.exe.
        std::replace(full.begin(), full.end(), '/', '\\');
        for (std::string_view marker : {R"(\\?\)", R"(\??\)"}) {
            if (full.starts_with(marker)) full.erase(0, marker.size());
        }
        FullPath = full;
    }

    // An unknown full path contradicts nothing, so a bare run.exe may be both c:\a\run.exe and
    // c:\b\run.exe, although those two are not each other. The relation is therefore not
    // transitive, which is why a component needs a real pairing and not just a count.
    bool MayBe(const Program& other) const {
        return FileName == other.FileName &&
               (!FullPath || !other.FullPath || *FullPath == *other.FullPath);
    }
};

// The nodes point into the lists given to the constructor, so those lists must outlive this object
// and must not change meanwhile.
class TwoViews {
public:
    TwoViews(const LinuxView& linuxSide, const std::vector<WindowsProcess>& windowsSide,
             const std::unordered_map<std::uint64_t, ProcessId>& windowOwners) {
        for (const auto& process : linuxSide.Steady)
            linux_.push_back({&process, false, Program(process.ProgramName)});
        for (const auto& process : linuxSide.Changing)
            linux_.push_back({&process, true, Program(process.ProgramName)});
        for (const auto& process : windowsSide)
            windows_.push_back({&process, Program(process.ImagePath)});
        // The window pairs must be set before the grouping: MayBe refuses paired nodes, which
        // keeps them out of the components.
        PairByWindows(windowOwners);
        Group();
    }

    std::optional<ProcessId> ParentOf(ProcessId id) const {
        auto asked = std::find_if(linux_.begin(), linux_.end(),
                                  [id](const LinuxNode& node) { return node.Process->Id == id; });
        if (asked == linux_.end()) return std::nullopt;
        std::size_t l = static_cast<std::size_t>(asked - linux_.begin());
        std::optional<ProcessId> answer;
        std::vector<std::size_t> candidates = WindowsPartnersOf(l);
        if (candidates.empty()) return std::nullopt;
        for (std::size_t w : candidates) {
            // One partner with an open parent, or two partners with different parents, leaves the
            // whole question open. A parent of 0 is an answer here too, so partners that give 0
            // and 57 disagree.
            auto parent = ParentOf(*windows_[w].Process, *linux_[l].Process);
            if (!parent || (answer && *answer != *parent)) return std::nullopt;
            answer = parent;
        }
        return answer;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    struct LinuxNode {
        const LinuxWineProcess* Process;
        bool Changing;  // started or ended while the lister ran
        Program Runs;
        // Index into windows_, as the Pair of a WindowsNode is an index into linux_; PairByWindows
        // sets both ends together.
        std::size_t Pair = kNone;
        // The representative that Group found, in a numbering shared by both vectors, so it can be
        // compared between the two sides.
        std::size_t Component = kNone;
    };
    struct WindowsNode {
        const WindowsProcess* Process;
        Program Runs;
        std::size_t Pair = kNone;
        std::size_t Component = kNone;
    };

    // A Windows process whose windows all name one Linux process is that process; a Linux
    // process named by the windows of two Windows processes is left unpaired.
    void PairByWindows(const std::unordered_map<std::uint64_t, ProcessId>& windowOwners) {
        // Claims are gathered in full before a pair is set, so that a second claimant can still
        // cancel the first.
        std::map<std::size_t, std::vector<std::size_t>> claims;  // Linux node -> Windows nodes
        for (std::size_t w = 0; w < windows_.size(); ++w) {
            std::set<std::size_t> owners;
            for (const WineWindow& window : windows_[w].Process->Windows) {
                auto owner = windowOwners.find(window.X11);
                // A window without a known owner, or with an owner outside the Linux list, adds
                // nothing and does not spoil the claim of the other windows.
                if (owner == windowOwners.end()) continue;
                for (std::size_t l = 0; l < linux_.size(); ++l) {
                    if (linux_[l].Process->Id == owner->second) owners.insert(l);
                }
            }
            if (owners.size() == 1) claims[*owners.begin()].push_back(w);
        }
        for (const auto& [l, claimants] : claims) {
            // Rival claimants stay unpaired and go on to be matched by their program.
            if (claimants.size() != 1) continue;
            linux_[l].Pair = claimants.front();
            windows_[claimants.front()].Pair = l;
        }
    }

    bool MayBe(std::size_t l, std::size_t w) const {
        return linux_[l].Pair == kNone && windows_[w].Pair == kNone &&
               linux_[l].Runs.MayBe(windows_[w].Runs);
    }

    // Unpaired processes that may be the same program, directly or through others, form a
    // component; only a component's own processes bear on how it pairs.
    void Group() {
        // Union-find over both sides in one numbering, the Linux nodes first: with 3 Linux
        // processes, Windows process 1 is node 4.
        std::vector<std::size_t> root(linux_.size() + windows_.size());
        std::iota(root.begin(), root.end(), 0);
        auto find = [&](std::size_t node) {
            while (root[node] != node) node = root[node] = root[root[node]];
            return node;
        };
        for (std::size_t l = 0; l < linux_.size(); ++l) {
            for (std::size_t w = 0; w < windows_.size(); ++w) {
                if (MayBe(l, w)) root[find(l)] = find(linux_.size() + w);
            }
        }
        for (std::size_t l = 0; l < linux_.size(); ++l) linux_[l].Component = find(l);
        for (std::size_t w = 0; w < windows_.size(); ++w)
            windows_[w].Component = find(linux_.size() + w);
    }

    // True when the processes of the component, leaving out one Linux and one Windows process,
    // can all be paired; false also when a process of it started or ended during the listing.
    bool PairsCompletelyWithout(std::size_t component, std::size_t leftLinux,
                                std::size_t leftWindows) const {
        std::vector<std::size_t> linuxSide, windowsSide;
        for (std::size_t l = 0; l < linux_.size(); ++l) {
            if (linux_[l].Pair != kNone || linux_[l].Component != component) continue;
            // This is tested before leftLinux is skipped, so it holds for the left-out process as
            // well: a process that came or went during the listing can be matched through its
            // windows alone.
            if (linux_[l].Changing) return false;
            if (l != leftLinux) linuxSide.push_back(l);
        }
        for (std::size_t w = 0; w < windows_.size(); ++w) {
            if (windows_[w].Pair == kNone && windows_[w].Component == component &&
                w != leftWindows) {
                windowsSide.push_back(w);
            }
        }
        // A spare process on either side, such as two Linux ones against one Windows one, means
        // that some process has no counterpart. Two empty sides pass, which is the plain case of
        // one process on each side.
        if (linuxSide.size() != windowsSide.size()) return false;
        // Augmenting paths (the components are a handful of processes).
        std::map<std::size_t, std::size_t> partnerOf;  // Windows node -> Linux node
        for (std::size_t l : linuxSide) {
            std::set<std::size_t> visited;
            if (!Augment(l, windowsSide, partnerOf, visited)) return false;
        }
        return true;
    }

    // Finds a partner for l, moving earlier processes to other partners where needed. Say Linux 0
    // may be Windows 0 or 1 and took 0, and Linux 1 may be just Windows 0: the call for Linux 1
    // moves Linux 0 to Windows 1 and takes 0. The visited set lets one search try a Windows node
    // once, which ends the recursion.
    bool Augment(std::size_t l, const std::vector<std::size_t>& windowsSide,
                 std::map<std::size_t, std::size_t>& partnerOf,
                 std::set<std::size_t>& visited) const {
        for (std::size_t w : windowsSide) {
            if (!MayBe(l, w) || !visited.insert(w).second) continue;
            auto partner = partnerOf.find(w);
            if (partner == partnerOf.end() ||
                Augment(partner->second, windowsSide, partnerOf, visited)) {
                partnerOf[w] = l;
                return true;
            }
        }
        return false;
    }

    // The Windows processes that the Linux process may be.
    std::vector<std::size_t> WindowsPartnersOf(std::size_t l) const {
        if (linux_[l].Pair != kNone) return {linux_[l].Pair};
        std::vector<std::size_t> partners;
        for (std::size_t w = 0; w < windows_.size(); ++w) {
            if (MayBe(l, w) && PairsCompletelyWithout(linux_[l].Component, l, w))
                partners.push_back(w);
        }
        return partners;
    }

    // The Linux id of a Windows process; nothing unless exactly one process may be it.
    std::optional<ProcessId> LinuxIdOf(std::size_t w) const {
        if (windows_[w].Pair != kNone) return linux_[windows_[w].Pair].Process->Id;
        std::optional<ProcessId> found;
        for (std::size_t l = 0; l < linux_.size(); ++l) {
            if (!MayBe(l, w) || !PairsCompletelyWithout(windows_[w].Component, l, w)) continue;
            // A second possible process makes the id ambiguous, even if the first one fits as
            // well.
            if (found) return std::nullopt;
            found = linux_[l].Process->Id;
        }
        return found;
    }

    std::optional<ProcessId> ParentOf(const WindowsProcess& process,
                                      const LinuxWineProcess& linuxProcess) const {
        // No Windows parent means that a Linux program started it, so the Linux parent is the real
        // one.
        if (process.ParentId == 0) return linuxProcess.ParentId;
        auto parent = std::find_if(windows_.begin(), windows_.end(), [&](const WindowsNode& node) {
            return node.Process->Id == process.ParentId;
        });
        if (parent == windows_.end()) return 0;
        const WindowsProcess& candidate = *parent->Process;
        // A creation time of 0 counts as unknown, and then the id alone decides. Equal times keep
        // the candidate as the parent.
        if (candidate.CreationTime != 0 && process.CreationTime != 0 &&
            candidate.CreationTime > process.CreationTime) {
            return 0;  // a later program has the ended parent's id
        }
        // The parent is still listed, so failing to place it on the Linux side gives an open
        // answer and not 0.
        return LinuxIdOf(static_cast<std::size_t>(parent - windows_.begin()));
    }

    std::vector<LinuxNode> linux_;
    std::vector<WindowsNode> windows_;
};

}  // namespace

std::optional<ProcessId> MatchWindowsParent(
    ProcessId process, const LinuxView& linuxSide, const std::vector<WindowsProcess>& windowsSide,
    const std::unordered_map<std::uint64_t, ProcessId>& windowOwners) {
    return TwoViews(linuxSide, windowsSide, windowOwners).ParentOf(process);
}

}  // namespace platform::linux_detail
