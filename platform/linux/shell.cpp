#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// Opens targets through xdg-open, started directly with the target as its only argument.
class XdgShell final : public IShell {
public:
    bool Open(const std::string& target) override {
        if (target.empty()) return false;
        // xdg-open would take a leading '-' for an option; only a relative path can start so.
        std::string argument = target.front() == '-' ? "./" + target : target;
        char program[] = "xdg-open";
        char* argv[] = {program, argument.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
        // Nobody waits for the handler; this reaps it when it ends.
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
            }
        }).detach();
        return true;
    }
};

}  // namespace

std::unique_ptr<IShell> MakeShell() { return std::make_unique<XdgShell>(); }

}  // namespace platform
