#pragma once
// A temporary install folder of the game for the process tests: the stand-in program copied
// under the launcher's and the game's file names, and started from there.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/window_lookup.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_directory.h"

namespace test_support {

class FakeGameFolder {
public:
    // A new folder "MTA Tarrow" inside a fresh temporary folder, holding the launcher
    // "Multi Theft Auto.exe".
    FakeGameFolder();
    FakeGameFolder(const FakeGameFolder&) = delete;
    FakeGameFolder& operator=(const FakeGameFolder&) = delete;

    const std::filesystem::path& Path() const { return folder_; }

    // Copies the stand-in program into the folder as `fileName` (once) and returns its path.
    std::filesystem::path AddProgram(const std::string& fileName);

    // Starts the folder's launcher, which starts the game `gameFile` of this folder with
    // `gameArguments` (see tests/support/programs/fake_game.cpp); `detach` starts it through an
    // intermediate process the way Wine does.
    std::unique_ptr<ChildProcess> StartThroughLauncher(
        const std::string& gameFile, const std::vector<std::string>& gameArguments,
        bool detach = false);

    // Starts the program `fileName` of this folder directly from the test.
    std::unique_ptr<ChildProcess> StartDirectly(const std::string& fileName,
                                                const std::vector<std::string>& arguments);

private:
    TempDirectory root_{"lumo-game"};
    std::filesystem::path folder_;
};

// What the stand-in program says on its output. Each throws std::runtime_error when the line
// does not come within a few seconds.
// "pid <id>": the id of the process that wrote it (the launcher first, then its game).
int AnnouncedPid(ChildProcess& output);
// "window <id> <ns>": the window the game showed, and when it was mapped.
struct ShownWindow {
    platform::WindowId Id = 0;
    std::chrono::steady_clock::time_point At;
};
ShownWindow AnnouncedWindow(ChildProcess& output);

}  // namespace test_support
