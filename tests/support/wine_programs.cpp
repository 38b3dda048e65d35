/*
 * Starts Windows programs and helper processes for tests and inspects processes through /proc.
 * TestWine supplies the Wine environment that RunInWine uses, and WindowsTestOverlay copies its
 * program, writes a script beside it, runs it through RunInWine and then reads the record. The
 * process searches build on one another: ChildrenWith filters the result of ProcessesWith, which
 * matches what CommandLineOf reads. Processes can end between two of these reads, so a /proc file
 * that cannot be opened counts as empty text.
 */
#include "tests/support/wine_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/linux/processes/program_search.h"
#include "platform/processes/process_launcher.h"
#include "tests/support/other_user.h"
#include "tests/support/wait_until.h"

namespace test_support {

namespace fs = std::filesystem;

platform::WineEnvironment TestWine() {
    // The static initializer runs once, so both variables are set before the environment is made,
    // and later calls only copy the result.
    static const platform::WineEnvironment wine = [] {
        ::setenv("WINEDEBUG", "-all", 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        return platform::MakeWineEnvironments(LUMO_TEST_WINE_PREFIX)->ForGame(std::nullopt);
    }();
    return wine;
}

fs::path PrefixTestFolder() {
    return fs::path(LUMO_TEST_WINE_PREFIX).parent_path();
}

fs::path WineLoaderWrapper(const fs::path& folder) {
    const auto wine = platform::linux_detail::FindProgram("wine");
    if (!wine) throw std::runtime_error("wine is not installed");
    const fs::path wrapper = folder / "wine";
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run. With "$@" each argument stays whole, blanks
    // included.
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << wine->string() << "' \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_exec, fs::perm_options::add);
    return wrapper;
}

std::unique_ptr<platform::IPipeRelays> TestRelays(platform::RelayLink link) {
    return platform::MakePipeRelays(LUMO_PIPE_RELAY_PROGRAM, link);
}

bool RunInWine(const fs::path& program, const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeout) {
    // The exit callback shares ownership of the promise, so it stays valid for as long as the
    // callback exists.
    auto exited = std::make_shared<std::promise<void>>();
    std::future<void> done = exited->get_future();
    auto launcher = platform::MakeProcessLauncher();
    auto process =
        launcher->StartInWine(TestWine(), program, arguments, [exited] { exited->set_value(); });
    if (done.wait_for(timeout) != std::future_status::ready) {
        process->KillTree();
        // Killing only asks for the end; waiting for the exit callback makes sure it has run
        // before false is returned.
        done.wait();
        return false;
    }
    // True says only that the program ended in time; its exit code is not looked at.
    return true;
}

namespace {

// A file of /proc/<pid>; what could be read of it before the process went.
std::string ReadProcFile(int pid, const char* entry) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (fd < 0) return text;
    char buffer[4096];
    // Files in /proc do not tell their length beforehand, so this reads until the end or an error
    // and keeps what came before.
    for (ssize_t count; (count = ::read(fd, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::string CommandLineOf(int pid) {
    return ReadProcFile(pid, "cmdline");
}

std::vector<std::string> EnvironmentOf(int pid) {
    const std::string text = ReadProcFile(pid, "environ");
    std::vector<std::string> entries;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        // Without a last NUL, find gives npos and the entry runs to the end of the text. For
        // "A=1", NUL, "B=2", NUL the ends are 3 and 7; the next start, 8, is the size, so no empty
        // entry follows.
        end = std::min(text.find('\0', start), text.size());
        entries.push_back(text.substr(start, end - start));
    }
    return entries;
}

std::vector<int> ProcessesWith(std::string_view text) {
    std::vector<int> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only names made wholly of digits are process ids, which also keeps std::stoi from
        // throwing on the others.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (CommandLineOf(std::stoi(name)).find(text) != std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

std::vector<int> ChildrenWith(std::string_view text) {
    std::vector<int> children;
    for (const int pid : ProcessesWith(text)) {
        const std::string stat = ReadProcFile(pid, "stat");
        // The name stands in parentheses and may itself hold blanks or ')', so the last one
        // counts: "42 (a) b) S 7" gives state S and parent 7.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: the state, then the parent's id.
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent && parent == ::getpid()) children.push_back(pid);
    }
    return children;
}

ProcessWithEnvironment::ProcessWithEnvironment(std::vector<std::string> environment,
                                               std::optional<uid_t> user) {
    // These pointers lead into the strings of `environment`, which must stay unchanged until the
    // program has started; the null pointer ends the list.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char program[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    if (user) {
        pid_ = StartAsUser(*user, [&] {
            ::execve(program, argv, envp.data());
            // Reached only when execve fails, since on success it does not return.
            return 98;
        });
    } else if (::posix_spawn(&pid_, program, nullptr, nullptr, argv, envp.data()) != 0) {
        pid_ = 0;
    }
    if (pid_ <= 0) return;
    // Until it runs its program, its environment is still ours.
    WaitUntil([&] { return CommandLineOf(pid_).starts_with(std::string(program) + '\0'); });
}

ProcessWithEnvironment::~ProcessWithEnvironment() {
    // An id of 0 or -1 must not reach kill, which would signal the test's own process group or
    // every process it may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

WindowsTestOverlay::WindowsTestOverlay(const fs::path& folder, const std::string& fileName)
    : program_(folder / fileName) {
    fs::create_directories(folder);
    fs::copy_file(LUMO_TEST_WINDOWS_OVERLAY, program_, fs::copy_options::overwrite_existing);
}

void WindowsTestOverlay::Script(const std::vector<std::string>& lines) const {
    // Opening truncates the file, so each call replaces the earlier script.
    std::ofstream script(program_.parent_path() / "overlay-script.txt");
    for (const auto& line : lines) script << line << '\n';
}

std::vector<std::string> WindowsTestOverlay::Record(std::string_view prefix) const {
    // A record that does not exist yet gives no lines.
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
