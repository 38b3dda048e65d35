/*
 * Brings a prefix and a loader to one spelling each. The prefix check may throw, whereas a loader
 * never fails the call: not found it stays as given, found but not resolvable it keeps the path
 * found.
 */
#include "platform/linux/wine/trusted_wine_setup.h"

#include "platform/linux/processes/program_search.h"
#include "platform/linux/wine/trusted_wine_prefix.h"

namespace platform::linux_detail {
namespace {

namespace fs = std::filesystem;

std::string CanonicalLoader(const std::string& loader) {
    auto found = FindProgram(loader);
    if (!found) return loader;
    std::error_code error;
    fs::path canonical = fs::canonical(*found, error);
    return (error ? *found : canonical).string();
}

}  // namespace

WineSetup TrustedWineSetup(const WineSetup& setup) {
    return {TrustedWinePrefix(setup.Prefix), CanonicalLoader(setup.Loader)};
}

}  // namespace platform::linux_detail
