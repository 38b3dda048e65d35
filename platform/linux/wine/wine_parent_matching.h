#pragma once
// Who started a Windows program run by Wine, in Linux terms. Wine starts a Windows program
// through a fork of a fork, so the Linux parent of a program that another Windows program
// started is init (or a subreaper), never that program. Inside the prefix Wine knows the real
// parent, but by Windows ids, which are not Linux ids. This joins the two views of one prefix:
// the Linux processes that run in it and the Windows processes our lister reports.
//
// A Linux process and a Windows process are the same program when one of the program's X11
// windows names the Linux process (_NET_WM_PID). Otherwise they may be the same when they run
// the same program (the same full Windows path; only the same file name where the Linux command
// line does not give the full path), and a process may be each partner it has in some complete
// pairing of all the processes that may be paired with one another; the answer stands when it
// is the same for every such partner. Anything less leaves the answer open: a wrong parent
// would make a game look started by its launcher when it was not (or the other way round),
// while an open answer can be asked again once the program shows a window or the other copies
// have ended.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/wine/wine_process_list.h"
#include "platform/processes/process_id.h"

namespace platform::linux_detail {

// A Linux process that runs a Windows program in the prefix.
struct LinuxWineProcess {
    ProcessId Id = 0;
    ProcessId ParentId = 0;   // its Linux parent
    std::string ProgramName;  // the Windows program as its command line names it
};

// The Linux side of the prefix while the lister ran: the processes that ran all along, and
// those that started or ended meanwhile (which may be missing from the Windows view).
struct LinuxView {
    std::vector<LinuxWineProcess> Steady;
    std::vector<LinuxWineProcess> Changing;
};

// The Linux id of the program that started `process`: the Linux id of its Windows parent; its
// Linux parent when a Linux program started it (it has no Windows parent); 0 when its Windows
// parent has ended (also when a later program has taken over that parent's Windows id). Nothing
// when the views do not tell for certain. `windowOwners` names the Linux process of X11 windows.
std::optional<ProcessId> MatchWindowsParent(
    ProcessId process, const LinuxView& linuxSide, const std::vector<WindowsProcess>& windowsSide,
    const std::unordered_map<std::uint64_t, ProcessId>& windowOwners);

}  // namespace platform::linux_detail
