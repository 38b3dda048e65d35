// Programs started through linux_detail::Spawn (no shell, a process group of their own, one
// thread per program waiting for its exit). A Windows executable (a file that starts with "MZ")
// runs through Wine.
#include "platform/processes/process_launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/posix/descriptor.h"
#include "platform/linux/processes/spawn.h"
#include "platform/linux/processes/windows_executable.h"

namespace platform {

namespace {

class SpawningLauncher final : public IProcessLauncher {
public:
    explicit SpawningLauncher(std::string wineCommand) : wineCommand_(std::move(wineCommand)) {}

    std::shared_ptr<ILaunchedProcess> Start(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments,
                                            std::function<void()> onExited) override {
        linux_detail::SpawnRequest request;
        if (IsWindowsExecutable(program)) {
            request.arguments.push_back(wineCommand_);
            request.arguments.push_back(program.string());
        } else {
            // A path, never a name to look up in PATH.
            request.arguments.push_back(program.has_parent_path() ? program.string()
                                                                  : "./" + program.string());
        }
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        return linux_detail::Spawn(request, std::move(onExited));
    }

    std::shared_ptr<ILaunchedProcess> StartInWine(const WineEnvironment& wine,
                                                  const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::function<void()> onExited) override {
        return linux_detail::Spawn(linux_detail::InWine(wine, program, arguments),
                                   std::move(onExited));
    }

private:
    std::string wineCommand_;
};

}  // namespace

bool IsWindowsExecutable(const std::filesystem::path& program) {
    // Without blocking: a FIFO at the name would hold the open until a writer comes.
    const linux_detail::Descriptor file(
        ::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    return file.Get() >= 0 && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
           linux_detail::StartsAsWindowsExecutable(file.Get());
}

std::unique_ptr<IProcessLauncher> MakeProcessLauncher(std::string wineCommand) {
    return std::make_unique<SpawningLauncher>(std::move(wineCommand));
}

int CurrentProcessId() {
    return static_cast<int>(::getpid());
}

}  // namespace platform
