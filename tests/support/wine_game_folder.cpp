#include "tests/support/wine_game_folder.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/linux/processes/proc_table.h"
#include "platform/linux/wine/ascii_case.h"
#include "tests/support/wait_until.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::linux_detail::EqualsIgnoringAsciiCase;

fs::path StandIn(const std::string& fileName) {
    return fs::path(LUMO_WINDOWS_PROGRAMS_DIR) / "test" / fileName;
}

// Takes the first folder in PATH that holds an executable "wine". An unset PATH means "/usr/bin",
// while one that is set but empty goes straight to the exception.
fs::path WineCommand() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin";
    while (!folders.empty()) {
        auto colon = folders.find(':');
        fs::path candidate = fs::path(folders.substr(0, colon)) / "wine";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last folder has no colon after it. Without this break, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    throw std::runtime_error("wine is not installed");
}

// The live Linux processes whose command line (a Windows program's: its path, then its
// arguments) `matches`.
template <class Match>
std::vector<int> ProcessesWhoseCommandLine(Match matches) {
    std::vector<int> found;
    for (int pid : platform::linux_detail::ListProcessIds()) {
        if (!platform::linux_detail::HasLiveThread(pid)) continue;
        if (matches(platform::linux_detail::ReadNulSeparated(pid, "cmdline"))) found.push_back(pid);
    }
    return found;
}

// True when one of the arguments lies in the folder (a Windows path ending in a separator).
bool NamesFileIn(const std::vector<std::string>& arguments, const std::string& folder) {
    // The comparison is a case-sensitive prefix test. The separator at the folder's end keeps
    // "Z:\tmp\a" from also matching files in "Z:\tmp\ab".
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](const std::string& argument) { return argument.starts_with(folder); });
}

}  // namespace

fs::path WineTestPrefix() {
    return LUMO_TEST_WINE_PREFIX;
}

fs::path RegisteredWineGameFolder() {
    return WineTestPrefix() / "drive_c" / "Games" / "MTA Tarrow";
}

// Wine maps drive Z: to the Linux root by default, so "/tmp/a/x.stop" becomes "Z:\tmp\a\x.stop".
// The path is made absolute first because "Z:" before a relative one would depend on the drive's
// current folder.
std::string WindowsPathOf(const fs::path& path) {
    std::string windows = "Z:" + fs::absolute(path).string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

ProgramControl::ProgramControl(const fs::path& folder, const std::string& name)
    : report_(folder / (name + ".report")), stop_(folder / (name + ".stop")) {}

std::vector<std::string> ProgramControl::Arguments() const {
    return {"--report", WindowsPathOf(report_), "--stop-file", WindowsPathOf(stop_)};
}

// Lines are consumed in order, including those passed over, so waits must follow the report's
// order. With "pid 32" and "started 40" in the report, waiting for "started" returns "40" and
// moves read_ from 0 over 7 to 18; a later wait for "pid" sees only newer lines.
std::optional<std::string> ProgramControl::WaitFor(const std::string& word,
                                                   std::chrono::milliseconds timeout) {
    std::optional<std::string> found;
    WaitUntil(
        [&] {
            std::ifstream file(report_, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
            while (read_ < text.size()) {
                auto end = text.find('\n', read_);
                // A line without its end may still be in the middle of being written; read_ stays
                // at its start so that the next poll reads it whole.
                if (end == std::string::npos) break;
                std::string line = text.substr(read_, end - read_);
                read_ = end + 1;
                if (line == word || line.starts_with(word + " ")) {
                    // A bare word such as "exit" gives an empty string, which differs from the
                    // nullopt of a timeout.
                    found = line.size() > word.size() ? line.substr(word.size() + 1) : "";
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::string ProgramControl::Expect(const std::string& word) {
    auto line = WaitFor(word);
    if (!line)
        throw std::runtime_error("the program reported no \"" + word + "\" in " + report_.string());
    return *line;
}

void ProgramControl::RequestStop() const {
    std::ofstream(stop_) << "stop\n";
}

WineGameFolder::WineGameFolder()
    : root_(std::make_unique<TempDirectory>("lumo-wine-game")),
      folder_(root_->Path() / "MTA Tarrow") {
    fs::create_directory(folder_);
    AddProgram("Multi Theft Auto.exe", "Multi Theft Auto.exe");
    AddProgram("gta_sa.exe", "gta_sa.exe");
}

// A folder given by the caller may be shared and may already hold the programs; root_ stays empty
// here.
WineGameFolder::WineGameFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    AddProgram("Multi Theft Auto.exe", "Multi Theft Auto.exe");
    AddProgram("gta_sa.exe", "gta_sa.exe");
}

WineGameFolder::~WineGameFolder() {
    if (!controls_) return;
    // Asks every program to end first and kills only those still running after 5 seconds. This
    // happens in the body because the members, the control folder among them, are destroyed after
    // it.
    for (const auto& stop : stopFiles_) std::ofstream(stop) << "stop\n";
    // The programs this object started name its control folder in their arguments.
    std::string controls = WindowsPathOf(controls_->Path()) + "\\";
    auto ours = [&](const std::vector<std::string>& arguments) {
        return NamesFileIn(arguments, controls);
    };
    if (!WaitUntil([&] { return ProcessesWhoseCommandLine(ours).empty(); }, 5s)) {
        for (int pid : ProcessesWhoseCommandLine(ours)) ::kill(pid, SIGKILL);
        WaitUntil([&] { return ProcessesWhoseCommandLine(ours).empty(); }, 5s);
    }
}

fs::path WineGameFolder::AddProgram(const std::string& fileName, const std::string& standIn) {
    auto target = folder_ / fileName;
    if (fs::exists(target)) return target;
    // Copied under another name first, so that a test sharing the folder never runs half a file.
    auto part = folder_ / (fileName + ".part-" + std::to_string(::getpid()));
    fs::copy_file(StandIn(standIn), part, fs::copy_options::overwrite_existing);
    fs::rename(part, target);
    return target;
}

ProgramControl WineGameFolder::NewControl(const std::string& name) {
    if (!controls_) controls_ = std::make_unique<TempDirectory>("lumo-wine-control");
    // The counter keeps a second run of the same program from reading the first one's report or
    // finding its stop file: "gta_sa-1", then "gta_sa-2".
    ProgramControl control(controls_->Path(), name + "-" + std::to_string(++controlCount_));
    // Must match the stop path that ProgramControl builds from the same name, or the destructor
    // would signal the wrong file.
    stopFiles_.push_back(controls_->Path() /
                         (name + "-" + std::to_string(controlCount_) + ".stop"));
    return control;
}

std::unique_ptr<WineRun> WineGameFolder::Start(const std::string& fileName,
                                               const std::vector<std::string>& arguments) {
    ProgramControl control = NewControl(fs::path(fileName).stem().string());
    std::vector<std::string> words = {WindowsPathOf(folder_ / fileName)};
    auto controlArguments = control.Arguments();
    // The control's options go before the caller's because the programs look for options only up
    // to "--". After it, they would be handed to the game instead of being read by the launcher.
    words.insert(words.end(), controlArguments.begin(), controlArguments.end());
    words.insert(words.end(), arguments.begin(), arguments.end());
    auto process = std::make_unique<ChildProcess>(
        WineCommand(), words,
        std::vector<std::string>{"WINEPREFIX=" + prefix_.string(), "WINEDEBUG=-all",
                                 "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    return std::make_unique<WineRun>(WineRun{std::move(process), std::move(control)});
}

// Launcher and game get separate controls, so each reports and stops on its own. The game's
// options follow "--", which the launcher passes on unread.
WineLaunch WineGameFolder::StartThroughLauncher(const std::string& gameFile,
                                                const std::vector<std::string>& gameArguments,
                                                const std::string& launcherFile) {
    ProgramControl game = NewControl(fs::path(gameFile).stem().string());
    std::vector<std::string> arguments = {"--game", gameFile, "--"};
    auto controlArguments = game.Arguments();
    arguments.insert(arguments.end(), controlArguments.begin(), controlArguments.end());
    arguments.insert(arguments.end(), gameArguments.begin(), gameArguments.end());
    return WineLaunch{Start(launcherFile, arguments), std::move(game)};
}

int WineGameFolder::LinuxPidOf(const std::string& fileName) const {
    std::string path = WindowsPathOf(folder_ / fileName);
    std::string controls = controls_ ? WindowsPathOf(controls_->Path()) + "\\" : "";
    auto runsHere = [&](const std::vector<std::string>& arguments) {
        // The first argument tells the game from its launcher, whose command line names the
        // control folder too. The control folder tells this object's programs from others run from
        // a shared folder. Without the empty check, an empty prefix would match every argument.
        return !arguments.empty() && EqualsIgnoringAsciiCase(arguments.front(), path) &&
               !controls.empty() && NamesFileIn(arguments, controls);
    };
    std::vector<int> found;
    WaitUntil([&] { return !(found = ProcessesWhoseCommandLine(runsHere)).empty(); }, 20s);
    // The wait ends at the first match, so this rejects both no process after 20 seconds and
    // several at once.
    if (found.size() != 1) {
        throw std::runtime_error(std::to_string(found.size()) + " processes run " + path);
    }
    return found.front();
}

}  // namespace test_support
