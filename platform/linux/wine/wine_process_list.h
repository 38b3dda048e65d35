#pragma once
// The Windows processes of a Wine prefix as Wine itself sees them: their Windows ids, the Windows
// id of the program that started each, and their windows. Our process lister
// (wine/process_list.cpp) reports them from inside the prefix.
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/wine/process_image.h"

namespace platform::linux_detail {

// The file name of our process lister.
inline constexpr std::string_view kProcessListerFile = "vorlix-lumo-process-list.exe";

// A top-level window of a Windows program as the two sides name it.
struct WineWindow {
    std::uint64_t X11 = 0;     // the X11 window Wine shows it in
    std::uint32_t Handle = 0;  // its window handle in the prefix (the 32 bits that count)

    bool operator==(const WineWindow&) const = default;
};

struct WindowsProcess {
    std::uint32_t Id = 0;
    std::uint32_t ParentId = 0;       // 0 when a Linux program started it
    std::uint64_t CreationTime = 0;   // a FILETIME; 0 when unknown
    std::vector<WineWindow> Windows;  // its top-level windows that have an X11 window
    std::string ImagePath;            // its program's Windows path (or just its file name)
};

// The processes in one answer of the lister (its format is described at the top of
// wine/process_list.cpp), with their image paths' escapes undone. Nothing when the answer is
// malformed, cut short or the lister's "error"; `whyNot`, when given, then says why in one
// sentence.
std::optional<std::vector<WindowsProcess>> ParseWindowsProcessList(std::string_view output,
                                                                   std::string* whyNot = nullptr);

// Asks the lister that stays up in the prefix, with the loader of `setup`, for its list
// (resident_wine_lister.h). Nothing when the lister cannot be found or started, fails, or gives
// no complete answer within a few seconds or before `stop` is requested; `whyNot`, when given,
// then says why in one sentence. Ask only where Wine's server runs for the prefix: elsewhere Wine
// would set up the prefix first.
std::optional<std::vector<WindowsProcess>> ListWindowsProcesses(const WineSetup& setup,
                                                                std::stop_token stop = {},
                                                                std::string* whyNot = nullptr);

}  // namespace platform::linux_detail
