#include "platform/linux/wine/canonical_wine_setup.h"

#include "platform/linux/processes/program_search.h"

namespace platform::linux_detail {
namespace {

namespace fs = std::filesystem;

fs::path CanonicalFolder(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error) absolute = folder;
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error) canonical = absolute.lexically_normal();
    // What weakly_canonical leaves of a folder not made yet may end in a separator.
    if (!canonical.has_filename() && canonical.has_relative_path()) {
        canonical = canonical.parent_path();
    }
    return canonical;
}

std::string CanonicalLoader(const std::string& loader) {
    auto found = FindProgram(loader);
    if (!found) return loader;
    std::error_code error;
    fs::path canonical = fs::canonical(*found, error);
    return (error ? *found : canonical).string();
}

}  // namespace

WineSetup CanonicalWineSetup(const WineSetup& setup) {
    return {CanonicalFolder(setup.Prefix), CanonicalLoader(setup.Loader)};
}

}  // namespace platform::linux_detail
