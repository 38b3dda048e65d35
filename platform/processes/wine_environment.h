#pragma once
// Port type: where a Windows program runs under Wine, a prefix (a folder that holds one Windows
// installation) and the loader that runs programs in it, as the processes port starts one and
// the Wine port chooses one (platform/wine/wine_environment.h).
#include <filesystem>

namespace platform {

struct WineEnvironment {
    std::filesystem::path Prefix;
    // The program that runs a Windows program in the prefix ("wine" and the like).
    std::filesystem::path Loader;
};

}  // namespace platform
