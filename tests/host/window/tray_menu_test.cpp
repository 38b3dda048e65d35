#include "host/window/tray_menu.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(TrayMenuTest, ItemsFollowTheWindowTheGameAndTheOverlay) {
    struct Case {
        TrayMenuState state;
        std::vector<std::string> items;
    };
    const std::vector<Case> cases = {
        {{false, false, false}, {"Open Vorlix Lumo", "Quit App"}},
        {{true, false, false}, {"Minimize To Tray", "Quit App"}},
        {{true, false, true}, {"Minimize To Tray", "Quit App"}},
        {{true, true, false}, {"Minimize To Tray", "Open Overlay", "Quit App"}},
        {{false, true, true}, {"Open Vorlix Lumo", "Close Overlay", "Quit App"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> items;
        for (const auto& item : BuildTrayMenu(c.state, {})) items.push_back(item.Text);
        EXPECT_EQ(items, c.items);
    }
}

TEST(TrayMenuTest, EachItemRunsItsAction) {
    std::vector<std::string> ran;
    auto record = [&](const char* name) { return [&ran, name] { ran.push_back(name); }; };
    TrayMenuActions actions{record("hide"), record("show"), record("open overlay"),
                            record("close overlay"), record("quit")};
    for (const TrayMenuState& state :
         {TrayMenuState{true, true, false}, TrayMenuState{false, true, true}}) {
        for (const auto& item : BuildTrayMenu(state, actions)) item.Action();
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"hide", "open overlay", "quit", "show",
                                             "close overlay", "quit"}));
}

}  // namespace
}  // namespace host
