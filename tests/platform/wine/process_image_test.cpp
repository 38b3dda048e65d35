// Which program a process runs, from what its program file and command line say.
#include "platform/linux/wine/process_image.h"

#include <gtest/gtest.h>

namespace {

using platform::linux_detail::ImageFileNameFrom;

// As the program file it does not settle the answer: the arguments then decide, and this path
// comes back only when they hold no Windows path.
constexpr const char* kLoader = "/usr/lib/wine/wine64-preloader";
// The raw string keeps the backslashes single; the space checks that an argument comes back whole.
constexpr const char* kGame = R"(C:\Games\MTA Tarrow\gta_sa.exe)";

// Without an Executable the first argument is the answer, and without arguments too there is none.
// With kLoader and the arguments kLoader, wine64 and kGame, the two Linux paths are passed over
// and Image is kGame.
struct Case {
    const char* Name;
    std::optional<std::filesystem::path> Executable;
    std::vector<std::string> Arguments;
    std::optional<std::string> Image;
};

class ImageFileNames : public ::testing::TestWithParam<Case> {};

TEST_P(ImageFileNames, AreTheProgramFileOrTheWindowsProgramWineRuns) {
    const Case& c = GetParam();
    EXPECT_EQ(ImageFileNameFrom(c.Executable, c.Arguments), c.Image);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, ImageFileNames,
    ::testing::Values(
        Case{"LinuxProgram", "/usr/bin/sleep", {"sleep", "5"}, "/usr/bin/sleep"},
        Case{"WindowsProgram", kLoader, {kLoader, "/usr/lib/wine/wine64", kGame}, kGame},
        Case{"WindowsProgramAsWineShortensIt", kLoader, {kGame}, kGame},
        Case{"LoaderNamingNoWindowsProgram", kLoader, {kLoader, "notepad"}, kLoader},
        // Between the exec and the loader's start the command line reads empty.
        Case{"LoaderBeingStarted", kLoader, {}, std::nullopt},
        Case{"AnotherUsersProgram", std::nullopt, {"/usr/bin/top"}, "/usr/bin/top"},
        Case{"EndingProcess", std::nullopt, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
