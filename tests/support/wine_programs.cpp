#include "tests/support/wine_programs.h"

#include <stdlib.h>

#include <fstream>
#include <future>
#include <memory>

#include "platform/process_launcher.h"

namespace test_support {

namespace fs = std::filesystem;

platform::WineEnvironment TestWine() {
    static const platform::WineEnvironment wine = [] {
        ::setenv("WINEDEBUG", "-all", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        return platform::MakeWineEnvironments(LUMO_TEST_WINE_PREFIX)->ForGame(std::nullopt);
    }();
    return wine;
}

std::unique_ptr<platform::IPipeRelays> TestRelays(platform::RelayLink link) {
    return platform::MakePipeRelays(LUMO_PIPE_RELAY_PROGRAM, link);
}

bool RunInWine(const fs::path& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeout) {
    auto exited = std::make_shared<std::promise<void>>();
    std::future<void> done = exited->get_future();
    auto launcher = platform::MakeProcessLauncher();
    auto process = launcher->StartInWine(TestWine(), program, arguments,
                                         [exited] { exited->set_value(); });
    if (done.wait_for(timeout) != std::future_status::ready) {
        process->KillTree();
        done.wait();
        return false;
    }
    return true;
}

std::vector<int> ProcessesWith(std::string_view text) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        std::string commandLine((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
        if (commandLine.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

WindowsTestOverlay::WindowsTestOverlay(const fs::path& folder, const std::string& fileName)
    : program_(folder / fileName) {
    fs::create_directories(folder);
    fs::copy_file(LUMO_TEST_WINDOWS_OVERLAY, program_, fs::copy_options::overwrite_existing);
}

void WindowsTestOverlay::Script(const std::vector<std::string>& lines) const {
    std::ofstream script(program_.parent_path() / "overlay-script.txt");
    for (const auto& line : lines) script << line << '\n';
}

std::vector<std::string> WindowsTestOverlay::Record(std::string_view prefix) const {
    std::ifstream file(program_.parent_path() / "overlay-record.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(prefix)) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

bool WindowsTestOverlay::Run(const std::string& pipeName) const {
    return RunInWine(program_, {"--ipc", pipeName});
}

}  // namespace test_support
