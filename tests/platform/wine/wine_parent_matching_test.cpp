/*
 * Checks how the Linux parent of a process run by Wine is worked out from two views of its prefix.
 * The Linux view holds process ids and program names, the Windows view holds parent ids and
 * creation times, and names or owned windows tie an entry of one to an entry of the other. Each
 * case changes a fresh two-program prefix and asks for the parent of one Linux id. The answer is a
 * Linux id, 0 when there is no parent left, or nothing when the views do not settle it.
 */
#include "platform/linux/wine/wine_parent_matching.h"

#include <gtest/gtest.h>

namespace {

using platform::ProcessId;
using platform::linux_detail::LinuxView;
using platform::linux_detail::LinuxWineProcess;
using platform::linux_detail::MatchWindowsParent;
using platform::linux_detail::WindowsProcess;

constexpr const char* kLauncher = R"(C:\Games\MTA Tarrow\Multi Theft Auto.exe)";
constexpr const char* kGame = R"(C:\Games\MTA Tarrow\gta_sa.exe)";
constexpr const char* kOther = R"(C:\Tools\other.exe)";
constexpr const char* kSecondLauncher = R"(D:\MTA\Multi Theft Auto.exe)";
constexpr const char* kSecondGame = R"(D:\MTA\gta_sa.exe)";

// The two views of one prefix: a launcher started from a Linux shell (Linux 100, Windows 32),
// which started a game (Linux 200, Windows 40); cases add to it or take from it.
struct Prefix {
    // The fields are the Linux id, the Linux parent and the program name. The game's Linux parent
    // is 1, so an expected 100 can come only through the Windows view, where 40 has the parent 32.
    std::vector<LinuxWineProcess> Linux = {{100, 50, kLauncher}, {200, 1, kGame}};
    std::vector<LinuxWineProcess> Changing;  // started or ended while the lister ran
    // The creation times let 32 pass as the parent of 40, since 1000 is before 2000; a holder of
    // id 32 created at 3000 is younger than its supposed child. Parent id 0 names no Windows
    // process, so the launcher's answer is its Linux parent, 50.
    std::vector<WindowsProcess> Windows = {{32, 0, 1000, {}, kLauncher}, {40, 32, 2000, {}, kGame}};
    // Leads from the first number of a window entry to the Linux process that owns the window, a
    // link between the views that does not rest on names.
    std::unordered_map<std::uint64_t, ProcessId> WindowOwners;
};

struct Case {
    const char* Name;
    // A plain function pointer, so the lambdas in the table can capture nothing.
    void (*Change)(Prefix&);
    ProcessId Asked;
    // 0 says that the parent is gone, nullopt that the views cannot tell; a caller must be able to
    // keep the two apart.
    std::optional<ProcessId> Expected;
};

const Case kCases[] = {
    {"the game's parent is the launcher", [](Prefix&) {}, 200, 100},
    {"a program a Linux program started has its Linux parent", [](Prefix&) {}, 100, 50},
    {"names compare without regard to case or folder",
     [](Prefix& p) {
         p.Linux[1].ProgramName = "GTA_SA.EXE";
         p.Windows[1].ImagePath = R"(c:\games\mta tarrow\Gta_Sa.exe)";
     },
     200, 100},
    {"a parent that has ended is none",
     [](Prefix& p) {
         p.Linux.erase(p.Linux.begin());
         p.Windows.erase(p.Windows.begin());
     },
     200, 0},
    {"a parent id that a later program took over is none",
     [](Prefix& p) { p.Windows[0].CreationTime = 3000; }, 200, 0},
    {"a process the Windows view does not hold yet is open",
     [](Prefix& p) { p.Windows.pop_back(); }, 200, std::nullopt},
    {"a process outside the Linux view is open", [](Prefix&) {}, 300, std::nullopt},
    {"two copies started by the same launcher agree",
     [](Prefix& p) {
         p.Linux.push_back({201, 1, kGame});
         p.Windows.push_back({48, 32, 2500, {}, kGame});
     },
     201, 100},
    {"two copies started by different programs, no windows: open",
     [](Prefix& p) {
         p.Linux.push_back({150, 50, kOther});
         p.Windows.push_back({36, 0, 1500, {}, kOther});
         p.Linux.push_back({201, 1, kGame});
         // Linux 200 may be Windows 40 or 48, whose parents lead to 100 and to 150, so neither
         // answer is certain.
         p.Windows.push_back({48, 36, 2500, {}, kGame});
     },
     200, std::nullopt},
    {"two copies started by different programs: a window tells them apart",
     [](Prefix& p) {
         p.Linux.push_back({150, 50, kOther});
         p.Windows.push_back({36, 0, 1500, {}, kOther});
         p.Linux.push_back({201, 1, kGame});
         p.Windows.push_back({48, 36, 2500, {{7001, 65608}, {7002, 65610}}, kGame});
         // Both windows of 48 belong to 201, which leaves 40 for 200; the parent of 40 is 32, the
         // launcher, Linux 100.
         p.WindowOwners = {{7001, 201}, {7002, 201}};
     },
     200, 100},
    {"the windowed copy itself",
     [](Prefix& p) {
         p.Linux.push_back({150, 50, kOther});
         p.Windows.push_back({36, 0, 1500, {}, kOther});
         p.Linux.push_back({201, 1, kGame});
         p.Windows.push_back({48, 36, 2500, {{7001, 65608}}, kGame});
         // The window makes 201 the Windows process 48, whose parent 36 is the one other.exe of
         // both views: 150.
         p.WindowOwners = {{7001, 201}};
     },
     201, 150},
    {"a window of a process outside the prefix tells nothing",
     [](Prefix& p) {
         p.Windows[1].Windows = {{7001, 65608}};
         p.WindowOwners = {{7001, 999}};
     },
     200, 100},
    {"the views count a program differently: open",
     [](Prefix& p) {
         p.Linux.push_back({201, 1, kGame});
     },
     200, std::nullopt},
    {"two launchers of one name without windows: open",
     [](Prefix& p) {
         p.Linux.push_back({101, 50, kLauncher});
         // The game itself is matched, but its parent 32 may be Linux 100 or 101.
         p.Windows.push_back({34, 0, 1100, {}, kLauncher});
     },
     200, std::nullopt},
    {"a fork of the launcher not yet running the game: open",
     [](Prefix& p) {
         // The fork still carries the launcher's name, so two Linux launchers stand against one
         // Windows launcher.
         p.Linux.push_back({199, 1, kLauncher});
     },
     200, std::nullopt},
    {"copies in two folders are told apart by their full paths",
     [](Prefix& p) {
         p.Linux.push_back({110, 50, kSecondLauncher});
         p.Windows.push_back({36, 0, 1500, {}, kSecondLauncher});
         p.Linux.push_back({201, 1, kSecondGame});
         p.Windows.push_back({48, 36, 2500, {}, kSecondGame});
     },
     201, 110},
    {"names without their folders may be the copies of either folder: open",
     [](Prefix& p) {
         p.Linux[1].ProgramName = "gta_sa.exe";
         p.Linux.push_back({110, 50, kSecondLauncher});
         p.Windows.push_back({36, 0, 1500, {}, kSecondLauncher});
         p.Linux.push_back({201, 1, "gta_sa.exe"});
         // Without folders, 200 and 201 each fit both 40 and 48; only the Windows view knows the
         // folders.
         p.Windows.push_back({48, 36, 2500, {}, kSecondGame});
     },
     200, std::nullopt},
    {"a copy named with its folder tells which one the other copy is",
     [](Prefix& p) {
         p.Linux[1].ProgramName = "gta_sa.exe";
         p.Linux.push_back({110, 50, kSecondLauncher});
         p.Windows.push_back({36, 0, 1500, {}, kSecondLauncher});
         // The full path ties 201 to 48, so the bare name of 200 can only be 40.
         p.Linux.push_back({201, 1, kSecondGame});
         p.Windows.push_back({48, 36, 2500, {}, kSecondGame});
     },
     200, 100},
    {"a copy that started while the lister ran leaves its program open",
     [](Prefix& p) {
         p.Changing.push_back({201, 1, kGame});
     },
     200, std::nullopt},
    {"a parent copy that ended while the lister ran leaves the parent open",
     [](Prefix& p) {
         p.Changing.push_back({101, 1, kLauncher});
     },
     200, std::nullopt},
    {"programs that started elsewhere while the lister ran do not matter",
     [](Prefix& p) {
         p.Changing.push_back({201, 1, kSecondGame});
         // Neither path is that of the game or the launcher, so these entries cannot be mistaken
         // for either.
         p.Changing.push_back({150, 50, kOther});
     },
     200, 100},
    {"a process that started while the lister ran, told by its window",
     [](Prefix& p) {
         p.Changing.push_back(p.Linux[1]);
         // The game is now only among the changing processes, and its window 7001 alone makes it
         // certain that 200 is Windows 40.
         p.Linux.pop_back();
         p.Windows[1].Windows = {{7001, 65608}};
         p.WindowOwners = {{7001, 200}};
     },
     200, 100},
};

class MatchingWindowsParents : public ::testing::TestWithParam<Case> {};

TEST_P(MatchingWindowsParents, Answers) {
    Prefix prefix;
    GetParam().Change(prefix);
    EXPECT_EQ(MatchWindowsParent(GetParam().Asked, LinuxView{prefix.Linux, prefix.Changing},
                                 prefix.Windows, prefix.WindowOwners),
              GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchingWindowsParents, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.Name; *c; ++c) {
                                 // Test names may hold only letters, digits and underscores and
                                 // must differ within the suite, so two case names must not differ
                                 // in spaces or punctuation alone. The cast keeps a negative char
                                 // out of isalnum, which is undefined for it.
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

}  // namespace
