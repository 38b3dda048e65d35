/*
 * Fills a temporary folder with copies of one program binary, starts them as child processes and
 * parses the lines they print. Both start methods put the copy they need in place first, and the
 * launcher's copy is there from construction on.
 */
#include "tests/support/fake_game_folder.h"

#include <stdexcept>

namespace test_support {

namespace {

std::string Announced(ChildProcess& output, const std::string& what) {
    auto line = output.WaitFor(what, std::chrono::seconds(10));
    if (!line) throw std::runtime_error("the stand-in program announced no " + what);
    return *line;
}

}  // namespace

int AnnouncedPid(ChildProcess& output) {
    return std::stoi(Announced(output, "pid"));
}

ShownWindow AnnouncedWindow(ChildProcess& output) {
    std::string line = Announced(output, "window");
    // The word "window" is already gone here: "42 1500" gives the id 42 and a point 1500 ns after
    // the steady clock's epoch.
    auto blank = line.find(' ');
    return {std::stoull(line.substr(0, blank)),
            std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(std::stoll(line.substr(blank + 1))))};
}

FakeGameFolder::FakeGameFolder() : folder_(root_ / "MTA Tarrow") {
    std::filesystem::create_directory(folder_);
    AddProgram("Multi Theft Auto.exe");
}

std::filesystem::path FakeGameFolder::AddProgram(const std::string& fileName) {
    auto target = folder_ / fileName;
    // copy_file fails on an existing target, so this check lets a test start the same name
    // repeatedly.
    if (!std::filesystem::exists(target)) {
        std::filesystem::copy_file(LUMO_FAKE_GAME_PROGRAM, target);
    }
    return target;
}

std::unique_ptr<ChildProcess> FakeGameFolder::StartThroughLauncher(
    const std::string& gameFile, const std::vector<std::string>& gameArguments, bool detach) {
    std::vector<std::string> arguments = {"--spawn", AddProgram(gameFile).string()};
    if (detach) arguments.push_back("--detach");
    // The game's own arguments come last, after the launcher's options.
    arguments.insert(arguments.end(), gameArguments.begin(), gameArguments.end());
    return std::make_unique<ChildProcess>(folder_ / "Multi Theft Auto.exe", arguments);
}

std::unique_ptr<ChildProcess> FakeGameFolder::StartDirectly(
    const std::string& fileName, const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(AddProgram(fileName), arguments);
}

}  // namespace test_support
