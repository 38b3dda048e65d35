#pragma once
// Who started a Windows program run by Wine, asked of Wine itself: our process lister runs in the
// program's prefix (with the program's own Wine loader), and its Windows view is joined with the
// Linux processes of that prefix (see wine_parent_matching.h).
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/processes/process_id.h"

namespace platform::linux_detail {

struct WindowsParent {
    // False when the views do not tell for certain yet (a program still starting up, several
    // copies of a program without windows); asking again later may tell.
    bool Decided = false;
    // When decided: the Linux id of the program that started it, 0 when that has ended.
    ProcessId Id = 0;
    // When undecided because Wine should have been asked but could not be (the lister failed or
    // gave no answer in time): why, in one sentence. Asking again later may tell.
    std::string Trouble;
};

// The answers for those of `processes` that belong to this user and that Wine runs in a prefix
// whose Wine server runs. The others are left out: their Linux parent is their parent, or Wine
// cannot be asked without setting up their prefix, or not safely (the lister runs with the loader
// the program's environment names). A process of Wine's loader caught between two execs, which
// tells nothing of itself for a moment, is undecided. When the lister of a prefix gives no answer,
// that prefix's processes are undecided with the trouble named. One question per prefix; `stop` ends the
// questions early.
std::unordered_map<ProcessId, WindowsParent> FindWindowsParents(
    const std::vector<ProcessId>& processes, std::stop_token stop = {});

// True for our own process lister, which the lookups leave alone.
bool IsProcessLister(std::string_view imageFileName);

}  // namespace platform::linux_detail
