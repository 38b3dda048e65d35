/*
 * Tells which program a process runs from what /proc shows of it: its executable, command line and
 * environment. A process whose executable is not a Wine loader is named by that executable; for a
 * loader the first .exe argument is taken instead. ReadImageFileName falls back on the short name,
 * and ReadMainModulePath turns the program into a local path, through the process's prefix where
 * it is a Windows one. The entries are read one after another, so a process may end or exec
 * between two reads.
 */
#include "platform/linux/wine/process_image.h"

#include <vector>

#include "platform/linux/processes/proc_table.h"
#include "platform/linux/wine/ascii_case.h"
#include "platform/linux/wine/wine_paths.h"

namespace platform::linux_detail {
namespace {

// The Windows program named in a Wine loader's command line: the first argument that names an
// .exe (before Wine shortens its command line, the loader's own names come first).
std::optional<std::string> WindowsProgramArgument(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (EndsWithIgnoringAsciiCase(argument, ".exe")) return argument;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> WinePrefixOf(ProcessId pid) {
    return WinePrefixFor(ReadEnvironmentValue(pid, kPrefixVariable),
                         ReadEnvironmentValue(pid, "HOME"));
}

std::filesystem::path LocalPathOfWindowsProgram(ProcessId pid, const std::string& program) {
    if (IsWindowsDrivePath(program)) {
        auto prefix = WinePrefixOf(pid);
        // When the process's environment yields no prefix, our own is tried before giving up.
        if (!prefix) prefix = OwnWinePrefix();
        if (!prefix) throw ProcessImageError("no Wine prefix is known for " + program);
        try {
            return MapWindowsPath(*prefix, program);
        } catch (const WinePathError& error) {
            throw ProcessImageError(error.what());
        }
    }
    if (program.starts_with('/')) return program;
    std::error_code error;
    // A relative name belongs to the process's working folder, not ours: "bin/game.exe" run from
    // /opt/x becomes /opt/x/bin/game.exe.
    auto folder = std::filesystem::read_symlink(ProcEntry(pid, "cwd"), error);
    if (error)
        throw ProcessImageError("the working folder of process " + std::to_string(pid) +
                                " cannot be read");
    return folder / program;
}

}  // namespace

bool IsWineLoader(const std::filesystem::path& program) {
    // Only the file name counts, and its case matters: "wine64-preloader" passes,
    // /opt/wine/bin/tool does not. "wineserver" shares the prefix "wine" but runs no Windows
    // program, so it is ruled out.
    std::string name = program.filename().string();
    return name.starts_with("wine") && !name.starts_with("wineserver");
}

std::optional<WineSetup> ReadWineSetup(ProcessId pid) {
    auto executable = ReadExecutablePath(pid);
    if (!executable || !IsWineLoader(*executable)) return std::nullopt;
    auto prefix = WinePrefixOf(pid);
    if (!prefix) return std::nullopt;
    auto loader = ReadEnvironmentValue(pid, kLoaderVariable);
    // A loader variable that is set but empty counts as not set.
    return WineSetup{*prefix, loader && !loader->empty() ? *loader : kSystemLoader};
}

std::string_view FileNamePart(std::string_view path) {
    // Either separator ends a folder, so "C:\Games\game.exe" gives "game.exe"; a path ending in a
    // separator gives an empty view. The result points into the caller's text and must not outlive
    // it.
    auto separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::optional<std::string> ImageFileNameFrom(const std::optional<std::filesystem::path>& executable,
                                             const std::vector<std::string>& arguments) {
    if (executable && !IsWineLoader(*executable)) return executable->string();
    if (executable) {
        // Between the exec of Wine's loader and the loader's start, the command line reads empty
        // for a moment: the program is not told yet.
        if (arguments.empty()) return std::nullopt;
        // A loader whose arguments name no .exe is reported under its own path.
        return WindowsProgramArgument(arguments).value_or(executable->string());
    }
    // The program file of another user's process is hidden; its command line is not.
    if (!arguments.empty() && !arguments.front().empty()) return arguments.front();
    return std::nullopt;
}

std::optional<std::string> ReadFullImageFileName(ProcessId pid) {
    auto executable = ReadExecutablePath(pid);
    // Spares reading the command line, which would not be used for such a process.
    if (executable && !IsWineLoader(*executable)) return executable->string();
    return ImageFileNameFrom(executable, ReadNulSeparated(pid, "cmdline"));
}

bool IsStartingWineLoader(ProcessId pid) {
    auto executable = ReadExecutablePath(pid);
    return executable && IsWineLoader(*executable) && ReadNulSeparated(pid, "cmdline").empty() &&
           ReadNulSeparated(pid, "environ").empty();
}

std::optional<std::string> ReadImageFileName(ProcessId pid) {
    if (auto image = ReadFullImageFileName(pid)) return image;
    if (auto name = ReadSmallFile(ProcEntry(pid, "comm")); name && !name->empty()) {
        // The kernel ends comm with a newline that is not part of the name.
        if (name->back() == '\n') name->pop_back();
        return name;
    }
    return std::nullopt;
}

std::filesystem::path ReadMainModulePath(ProcessId pid) {
    auto executable = ReadExecutablePath(pid);
    if (!executable) {
        throw ProcessImageError("the program file of process " + std::to_string(pid) +
                                " cannot be read");
    }
    if (!IsWineLoader(*executable)) return *executable;
    auto program = WindowsProgramArgument(ReadNulSeparated(pid, "cmdline"));
    if (!program) return *executable;
    std::error_code error;
    auto local = LocalPathOfWindowsProgram(pid, *program);
    // weakly_canonical accepts a path whose last parts do not exist; if it still fails, the
    // unresolved path is returned rather than an error thrown.
    auto resolved = std::filesystem::weakly_canonical(local, error);
    return error ? local : resolved;
}

}  // namespace platform::linux_detail
