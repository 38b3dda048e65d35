#include "tests/support/private_wine_prefix.h"

#include <stdexcept>
#include <string>

#include "platform/linux/processes/proc_table.h"
#include "tests/support/child_process.h"

namespace test_support {
namespace {

// Runs tests/support/wine-prefix with `action` on `prefix` to its end; its exit status.
int RunPrefixScript(const std::string& action, const std::filesystem::path& prefix) {
    ChildProcess script(LUMO_WINE_PREFIX_SCRIPT, {action, prefix.string()});
    return script.Wait();
}

}  // namespace

PrivateWinePrefix::PrivateWinePrefix()
    : path_(std::filesystem::canonical(root_.Path()) / "prefix") {
    // Made with its server kept up, which is then ended: the next program starts one that is not.
    if (RunPrefixScript("make", path_) != 0 || RunPrefixScript("stop", path_) != 0) {
        throw std::runtime_error("the Wine prefix " + path_.string() + " cannot be made");
    }
}

PrivateWinePrefix::~PrivateWinePrefix() {
    RunPrefixScript("stop", path_);
}

std::vector<int> PrivateWinePrefix::Processes() const {
    using namespace platform::linux_detail;
    std::vector<int> found;
    for (platform::ProcessId pid : ListProcessIds()) {
        if (HasLiveThread(pid) && ReadEnvironmentValue(pid, "WINEPREFIX") == path_.string()) {
            found.push_back(static_cast<int>(pid));
        }
    }
    return found;
}

}  // namespace test_support
