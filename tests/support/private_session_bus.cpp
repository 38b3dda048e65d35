#include "tests/support/private_session_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

// A session bus without service activation: nothing the tests' clients ask for (such as the
// accessibility bus) starts a process that could outlive the test.
constexpr const char* kConfiguration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
    char configPath[] = "/tmp/lumo-test-bus-XXXXXX";
    int configFd = mkstemp(configPath);
    if (configFd < 0) throw std::runtime_error("cannot write the bus configuration");
    std::string configuration = kConfiguration;
    bool written = write(configFd, configuration.data(), configuration.size()) ==
                   static_cast<ssize_t>(configuration.size());
    close(configFd);
    configFile_ = configPath;
    if (!written) throw std::runtime_error("cannot write the bus configuration");
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"dbus-daemon", "--config-file=" + configFile_, "--nofork",
                                     "--print-address=" + std::to_string(fds[1])};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The daemon's output (it may complain that it cannot raise its file limit) stays out of the
    // test's output, and it holds no copy of the pipe the test runner reads.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (failed != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start dbus-daemon");
    }
    pid_ = pid;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
    if (address_.empty()) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unlink(configFile_.c_str());
        throw std::runtime_error("dbus-daemon did not report its address");
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    unlink(configFile_.c_str());
}

}  // namespace test_support
