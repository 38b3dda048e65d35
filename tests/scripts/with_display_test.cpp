// scripts/with-display: a command on a private virtual display and session bus.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <vector>

#include "tests/scripts/script_run.h"

namespace test_support {
namespace {

// What the command reports of its display and bus, then its exit status 7.
constexpr const char* kProbe =
    " sh -c 'echo \"display $DISPLAY\"; xdpyinfo >/dev/null 2>&1 && echo reachable;"
    " XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 || echo closed-without-cookie;"
    " [ -n \"$DBUS_SESSION_BUS_ADDRESS\" ] && echo bus; sleep 1; exit 7' 2>/dev/null";

TEST(WithDisplayTest, RunsSideBySideEachOnADisplayOfItsOwnAndAnswersTheCommandsStatus) {
    std::vector<std::future<ScriptRun>> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(std::async(std::launch::async, [] {
            return RunCommand(ScriptPath("with-display").string() + kProbe);
        }));
    }
    std::set<std::string> displays;
    for (auto& pending : runs) {
        const ScriptRun run = pending.get();
        EXPECT_EQ(run.Status, 7);
        const auto line = run.Output.substr(0, run.Output.find('\n'));
        ASSERT_EQ(line.rfind("display :", 0), 0u) << run.Output;
        displays.insert(line);
        EXPECT_EQ(run.Output.substr(line.size() + 1), "reachable\nclosed-without-cookie\nbus\n");
    }
    EXPECT_EQ(displays.size(), runs.size());
}

}  // namespace
}  // namespace test_support
