#pragma once
// Which program a process runs. For a process run by Wine the program file is the Wine loader,
// and the Windows program it runs is named in its command line.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes/process_id.h"

namespace platform::linux_detail {

// The full path of the program as it was run: a local path, or for a Windows program run by
// Wine its Windows path as given ("C:\Games\game.exe"). Nothing when the process is gone.
std::optional<std::string> ReadImageFileName(ProcessId pid);

// As ReadImageFileName, but nothing where only the process's short name (/proc/<pid>/comm, at
// most 15 characters) is left to read: so it is while a process ends, once its program file and
// command line are gone.
std::optional<std::string> ReadFullImageFileName(ProcessId pid);

// ReadFullImageFileName from what was read of a process: its program file (nothing when it
// cannot be read) and its command line.
std::optional<std::string> ImageFileNameFrom(const std::optional<std::filesystem::path>& executable,
                                             const std::vector<std::string>& arguments);

// True for a process of Wine's loader that the kernel is still starting: between its exec and the
// loader's start, its command line and its environment read empty. Wine's loader runs itself once
// more for the same program, so a Windows program that is already running passes through this too.
bool IsStartingWineLoader(ProcessId pid);

// The last part of a local or Windows path.
std::string_view FileNamePart(std::string_view path);

// The program file of a process could not be found.
class ProcessImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The local path of the program file; a Windows program's path is mapped through the process's
// own Wine prefix. Throws ProcessImageError when it cannot be read.
std::filesystem::path ReadMainModulePath(ProcessId pid);

// wine, wine64, wine-preloader, wine64-preloader ...: the loaders that run Windows programs.
bool IsWineLoader(const std::filesystem::path& program);

// Where and how Wine runs a process: its prefix and its loader.
struct WineSetup {
    std::filesystem::path Prefix;
    std::string Loader;  // WINELOADER, or "wine" (looked up in PATH) when it is not set
};

// The setup of a process run by Wine, from its environment; nothing for any other process.
std::optional<WineSetup> ReadWineSetup(ProcessId pid);

}  // namespace platform::linux_detail
