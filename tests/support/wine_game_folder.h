#pragma once
// The game's install folder for the tests under Wine: the Windows stand-ins for the launcher and
// the game (tests/support/windows/) copied into a folder and run by Wine in the tests' prefix
// (made once per test run by the wine_prefix fixture), or in another.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_directory.h"

namespace test_support {

// The tests' Wine prefix.
std::filesystem::path WineTestPrefix();

// The install folder that the tests' prefix registers as the game's ("Last Run Location"), a
// folder of its drive C:.
std::filesystem::path RegisteredWineGameFolder();

// How a Windows program sees a local path: "Z:\tmp\...".
std::string WindowsPathOf(const std::filesystem::path& path);

// The report file a Windows stand-in appends its lines to and the file whose appearance asks it
// to end (see tests/support/windows/test_program.h).
class ProgramControl {
public:
    ProgramControl(const std::filesystem::path& folder, const std::string& name);

    // "--report <file> --stop-file <file>" as the program takes them.
    std::vector<std::string> Arguments() const;

    // The rest of the next report line that is `word` or starts with `word` and a blank; nothing
    // when none comes within `timeout`.
    std::optional<std::string> WaitFor(
        const std::string& word, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // As WaitFor, but throws std::runtime_error when the line does not come.
    std::string Expect(const std::string& word);

    // Asks the program to end.
    void RequestStop() const;

private:
    std::filesystem::path report_;
    std::filesystem::path stop_;
    std::size_t read_ = 0;  // bytes of the report already taken
};

// A Windows program the test started under Wine: the Wine process (its Linux id is that of the
// process the test started) and its control.
struct WineRun {
    std::unique_ptr<ChildProcess> Process;
    ProgramControl Control;
};

// A launcher the test started, and the control of the game it starts.
struct WineLaunch {
    std::unique_ptr<WineRun> Launcher;
    ProgramControl Game;
};

class WineGameFolder {
public:
    // A new folder "MTA Tarrow" in a fresh temporary folder, holding "Multi Theft Auto.exe" and
    // "gta_sa.exe".
    WineGameFolder();
    // The same in the given folder (created when missing), which stays when the object goes.
    explicit WineGameFolder(std::filesystem::path folder);
    // Asks every program it started to end, and kills those that do not within a few seconds:
    // none of them runs afterwards.
    ~WineGameFolder();
    WineGameFolder(const WineGameFolder&) = delete;
    WineGameFolder& operator=(const WineGameFolder&) = delete;

    const std::filesystem::path& Path() const { return folder_; }

    // Runs the programs it starts from now on in `prefix` instead of the tests' prefix.
    void RunIn(std::filesystem::path prefix) { prefix_ = std::move(prefix); }

    // Copies a stand-in ("Multi Theft Auto.exe" or "gta_sa.exe") into the folder as `fileName`
    // (once); its path.
    std::filesystem::path AddProgram(const std::string& fileName, const std::string& standIn);

    // Runs the folder's program `fileName` under Wine with its control's arguments, then
    // `arguments`.
    std::unique_ptr<WineRun> Start(const std::string& fileName,
                                   const std::vector<std::string>& arguments);

    // Runs `launcherFile` of the folder, which starts the folder's `gameFile` with
    // `gameArguments` (and the game's control's).
    WineLaunch StartThroughLauncher(const std::string& gameFile,
                                    const std::vector<std::string>& gameArguments,
                                    const std::string& launcherFile = "Multi Theft Auto.exe");

    // The Linux id of the one live process that runs the folder's program `fileName` as this
    // object started it; waits for it to appear. Throws std::runtime_error when there is none or
    // several.
    int LinuxPidOf(const std::string& fileName) const;

private:
    ProgramControl NewControl(const std::string& name);

    std::unique_ptr<TempDirectory> root_;
    std::filesystem::path folder_;
    std::filesystem::path prefix_ = WineTestPrefix();
    std::unique_ptr<TempDirectory> controls_;
    int controlCount_ = 0;
    std::vector<std::filesystem::path> stopFiles_;
};

}  // namespace test_support
