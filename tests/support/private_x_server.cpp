#include "tests/support/private_x_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

PrivateXServer::PrivateXServer() : PrivateXServer("640x480x24") {}

PrivateXServer::PrivateXServer(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string writeEnd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb", "-displayfd", writeEnd, "-nolisten",
                                     "tcp",  "-screen",    "0",      screen};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv.data(), environ);
    close(fds[1]);
    if (failed != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    pid_ = pid;
    // Xvfb writes its display number, then a line end, once it listens.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        Stop();
        throw std::runtime_error("Xvfb did not report a display");
    }
    displayName_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    Stop();
}

void PrivateXServer::Stop() {
    if (pid_ <= 0) return;
    // A server can miss a TERM that arrives just as it goes to sleep, and then sleeps on with
    // nothing to wake it: the TERM is repeated until it has ended.
    constexpr auto kPause = std::chrono::milliseconds(5);
    constexpr int kPausesPerTerm = 20;
    constexpr int kTerms = 100;
    for (int term = 0; term < kTerms; ++term) {
        kill(pid_, SIGTERM);
        for (int pause = 0; pause < kPausesPerTerm; ++pause) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(kPause);
        }
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace test_support
