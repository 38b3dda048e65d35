#include "platform/desktop/window_lookup.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/processes/process_launcher.h"
#include "tests/support/fake_game_folder.h"
#include "tests/support/headless_compositor.h"
#include "tests/support/private_display.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/test_desktop.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

class WindowLookup : public ::testing::Test {
protected:
    // Declared first so that it is built before the lookup and destroyed after it.
    test_support::PrivateDisplay display_;
    test_support::FakeGameFolder folder_;
    std::unique_ptr<platform::IWindowLookup> lookup_ = platform::MakeWindowLookup();
};

TEST_F(WindowLookup, FindsTheWindowThatNamesTheProcessAndForgetsItWhenTheProcessEnds) {
    auto game = folder_.StartDirectly("gta_sa.exe", {"--window-after", "0"});
    int pid = test_support::AnnouncedPid(*game);
    platform::WindowId window = test_support::AnnouncedWindow(*game).Id;

    // Compared with the id the game announced itself, so the lookup is not checked against its own
    // findings.
    EXPECT_EQ(lookup_->MainWindow(pid), window);
    game->KillGroup();
    // The server drops the window once it notices the client is gone, shortly after the kill.
    EXPECT_TRUE(test_support::WaitUntil([&] { return lookup_->MainWindow(pid) == 0u; }, 5s));
}

TEST_F(WindowLookup, NoWindowForAProcessWithoutOne) {
    auto game = folder_.StartDirectly("gta_sa.exe", {});
    // The process is alive but was not told to open a window, so 0 here means "no window", not "no
    // process".
    EXPECT_EQ(lookup_->MainWindow(test_support::AnnouncedPid(*game)), 0u);
}

// A window manager that reparents each client into a frame of its own, publishing its clients
// in a list on the root, or in none.
struct FramingManager {
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* Name;
    std::optional<std::string> ClientList;

    // GoogleTest finds this by argument lookup and prints the name in place of the object's raw
    // bytes.
    friend void PrintTo(const FramingManager& manager, std::ostream* out) { *out << manager.Name; }
};

class WindowLookupInFrames : public ::testing::TestWithParam<FramingManager> {};

TEST_P(WindowLookupInFrames, FindsTheProcesssWindowInsideItsFrame) {
    test_support::TestDesktop desktop;
    test_support::FakeGameFolder folder;
    auto game = folder.StartDirectly("gta_sa.exe", {"--window-after", "0"});
    const int pid = test_support::AnnouncedPid(*game);
    const platform::WindowId window = test_support::AnnouncedWindow(*game).Id;
    const platform::WindowId frame = desktop.CreateWindow();
    // A second child in the frame, so that taking just any child, or the frame itself, would not
    // reliably give the client.
    desktop.CreateChildWindow(frame);  // the frame's title bar
    desktop.Reparent(window, frame);
    desktop.MarkManaged(window);
    // In the case without a list, the lookup has to find the client by way of the window tree.
    if (GetParam().ClientList) desktop.PublishWindowList(*GetParam().ClientList, {window});

    EXPECT_EQ(platform::MakeWindowLookup()->MainWindow(pid), window);
}

INSTANTIATE_TEST_SUITE_P(ClientLists, WindowLookupInFrames,
                         ::testing::Values(FramingManager{"InTheStackingList",
                                                          "_NET_CLIENT_LIST_STACKING"},
                                           FramingManager{"InTheClientList", "_NET_CLIENT_LIST"},
                                           FramingManager{"InNoList", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(WindowLookupInFramesWithoutList, TheTopmostOfTheProcesssWindowsIsItsMainWindow) {
    test_support::TestDesktop desktop;
    // Only a number to mark windows with; no process is started for it.
    constexpr int kProcess = 4242;
    std::vector<platform::WindowId> clients;
    for (int i = 0; i < 2; ++i) {
        // Each new frame is stacked above those before it.
        const platform::WindowId frame = desktop.CreateWindow();
        const platform::WindowId client = desktop.CreateChildWindow(frame);
        desktop.MarkManaged(client);
        desktop.MarkOwnedBy(client, kProcess);
        clients.push_back(client);
    }
    // Each client is alone in its frame, so the order between the two has to come from their
    // frames. The second frame is on top, which makes clients[1] the answer.
    EXPECT_EQ(platform::MakeWindowLookup()->MainWindow(kProcess), clients[1]);
}

// Whether `window` is shown inside a frame: viewable, and a child of another window than the
// root.
bool IsShownInAFrame(platform::WindowId window) {
    // Connects to whichever server DISPLAY names at the time of the call, so the caller has to set
    // that variable first.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    auto tree = xcb_query_tree_reply(
        connection, xcb_query_tree(connection, static_cast<xcb_window_t>(window)), nullptr);
    auto attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, static_cast<xcb_window_t>(window)),
        nullptr);
    // A reply is null when the window or the connection is missing, which counts as "not framed".
    // The parent is tested because a window without a frame is a direct child of the root.
    const bool framed = tree != nullptr && tree->parent != tree->root && attributes != nullptr &&
                        attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // XCB replies are allocated with malloc and belong to the caller; free accepts the null ones
    // as well.
    std::free(tree);
    std::free(attributes);
    xcb_disconnect(connection);
    return framed;
}

// weston's Xwayland window manager frames every X11 window and lists none of its clients.
TEST(WindowLookupUnderWeston, FindsTheProcesssWindowInsideTheFrameWestonGaveIt) {
    test_support::HeadlessCompositor weston(test_support::HeadlessCompositor::Kind::Weston,
                                            test_support::HeadlessCompositor::Xwayland::On);
    // Set before the game starts and the lookup is made, since both have to reach weston's X
    // server and not the one the tests run under.
    const test_support::ScopedVariable display("DISPLAY", weston.X11Display());
    test_support::FakeGameFolder folder;
    auto game = folder.StartDirectly("gta_sa.exe", {"--window-after", "0"});
    const int pid = test_support::AnnouncedPid(*game);
    const platform::WindowId window = test_support::AnnouncedWindow(*game).Id;
    // Framing happens some time after the window is announced. A lookup made earlier could find
    // the window still directly under the root, and the test would pass without covering the
    // frame.
    ASSERT_TRUE(test_support::WaitUntil([&] { return IsShownInAFrame(window); }, 30s))
        << "weston did not frame the window; its log:\n"
        << weston.Log();

    EXPECT_EQ(platform::MakeWindowLookup()->MainWindow(pid), window);
}

TEST(WindowLookupWithoutDesktop, AnswersNoWindow) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable. Afterwards `saved` serves only as a flag, so that an unset variable is unset again
    // and not left empty.
    std::string keep = saved ? saved : "";
    setenv("DISPLAY", ":987", 1);  // no server there
    // This process certainly exists, so the 0 comes from the display that cannot be reached.
    EXPECT_EQ(platform::MakeWindowLookup()->MainWindow(platform::CurrentProcessId()), 0u);
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
