/*
 * Runs one test over three states of the DISPLAY variable and checks that IsDisplayNamed and
 * MissingWindowDesktop agree on them. A named display gives no reason for a missing desktop, while
 * an absent or empty variable gives the same fixed message.
 */
#include "platform/linux/desktop/x11_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/desktop/window_desktop.h"
#include "tests/support/scoped_variable.h"

namespace {

struct DisplayCase {
    const char* Name;
    // An absent value removes the variable, which is a separate case from setting it to an empty
    // string.
    std::optional<std::string> Display;
    bool Named;
};

class X11Display : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(X11Display, IsThereWhenDisplayNamesOne) {
    const test_support::ScopedVariable display("DISPLAY", GetParam().Display);
    EXPECT_EQ(platform::linux_x11::IsDisplayNamed(), GetParam().Named);
    // MissingWindowDesktop returns an optional reason, so nullopt here means that nothing is
    // missing.
    if (GetParam().Named) {
        EXPECT_EQ(platform::MissingWindowDesktop(), std::nullopt);
    } else {
        EXPECT_EQ(platform::MissingWindowDesktop(), "No X11 display (DISPLAY is not set)");
    }
}

INSTANTIATE_TEST_SUITE_P(Display, X11Display,
                         ::testing::Values(DisplayCase{"Unset", std::nullopt, false},
                                           DisplayCase{"Empty", "", false},
                                           // Named, whether or not a server answers there.
                                           DisplayCase{"Named", ":987", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
