// The game's prefix and loader from the game process's own environment (/proc/<pid>/environ)
// when the game runs as our user, or the install's prefix with the Wine found in PATH. Wine is
// never started in a prefix that another user can change or swap (trusted_wine_prefix.h): another
// user's loader would run as us, with what we hand the overlay, and their prefix is theirs to
// change under us.
#include "platform/wine/wine_environment.h"

#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/linux/processes/proc_table.h"
#include "platform/linux/processes/program_search.h"
#include "platform/linux/wine/trusted_wine_prefix.h"
#include "platform/linux/wine/wine_paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using linux_detail::FindProgram;
using linux_detail::IsExecutableFile;

// The value of `name` among "NAME=value" entries; nothing when it is missing or empty.
std::optional<std::string> Variable(const std::vector<std::string>& environment,
                                    std::string_view name) {
    for (const std::string& entry : environment) {
        if (entry.size() > name.size() + 1 && entry.starts_with(name) &&
            entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

class LinuxWineEnvironments final : public IWineEnvironments {
public:
    LinuxWineEnvironments(std::optional<fs::path> installPrefix, std::string systemWine)
        : installPrefix_(std::move(installPrefix)), systemWine_(std::move(systemWine)) {}

    WineEnvironment ForGame(std::optional<ProcessId> game) override {
        std::optional<fs::path> prefix;
        std::optional<fs::path> loader;
        // Another user's process, even one taken for the game, tells us nothing.
        const auto environment =
            game ? linux_detail::ReadEnvironmentOfUser(*game, ::getuid()) : std::nullopt;
        if (environment) {
            auto absolute = [&](std::string_view name) -> std::optional<std::string> {
                auto value = Variable(*environment, name);
                return value && value->front() == '/' ? value : std::nullopt;
            };
            prefix = linux_detail::WinePrefixFor(absolute(linux_detail::kPrefixVariable),
                                                 absolute("HOME"));
            if (auto gameLoader = absolute(linux_detail::kLoaderVariable);
                gameLoader && IsExecutableFile(*gameLoader)) {
                loader = *gameLoader;
            }
        }
        if (!prefix) {
            prefix = installPrefix_ ? installPrefix_ : linux_detail::OwnWinePrefix();
            loader.reset();
        }
        if (!prefix) {
            throw WineMissing("no Wine prefix is known (neither WINEPREFIX nor HOME is set)");
        }
        prefix = linux_detail::TrustedWinePrefix(*prefix);
        if (!loader) loader = FindProgram(systemWine_);
        if (!loader) {
            throw WineMissing("Wine is not installed (no program \"" + systemWine_ +
                              "\" was found in PATH)");
        }
        return {*prefix, *loader};
    }

private:
    const std::optional<fs::path> installPrefix_;
    const std::string systemWine_;
};

}  // namespace

std::unique_ptr<IWineEnvironments> MakeWineEnvironments() {
    return std::make_unique<LinuxWineEnvironments>(std::nullopt, linux_detail::kSystemLoader);
}

std::unique_ptr<IWineEnvironments> MakeWineEnvironments(std::filesystem::path installPrefix,
                                                        std::string systemWine) {
    return std::make_unique<LinuxWineEnvironments>(std::move(installPrefix), std::move(systemWine));
}

}  // namespace platform
