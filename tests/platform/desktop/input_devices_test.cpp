#include "platform/desktop/input_devices.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/scoped_variable.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_desktop.h"

namespace {

using platform::KeyboardState;
using test_support::TestDesktop;

std::vector<int> DownCodes(const KeyboardState& state) {
    std::vector<int> down;
    for (int code = 0; code < 256; ++code) {
        if (state[code] & 0x80) down.push_back(code);
    }
    return down;
}

TEST(InputDevices, KeyboardReportsPressedKeysByTheirDirectInputCodes) {
    TestDesktop desktop;
    auto keyboard = platform::OpenKeyboard();
    EXPECT_TRUE(DownCodes(keyboard->ReadState()).empty());

    struct Case {
        unsigned long keySym;
        int code;
    };
    // The keys of the default bindings and of the key capture, the modifiers on both sides,
    // and a sample of the extended keys.
    const Case cases[] = {
        {XK_slash, 53},      {XK_n, 49},          {XK_comma, 51},       {XK_period, 52},
        {XK_c, 46},          {XK_o, 24},          {XK_a, 30},           {XK_b, 48},
        {XK_Escape, 1},      {XK_Alt_L, 56},      {XK_Alt_R, 184},      {XK_Control_L, 29},
        {XK_Control_R, 157}, {XK_Shift_L, 42},    {XK_Shift_R, 54},     {XK_Return, 28},
        {XK_KP_Enter, 156},  {XK_KP_Divide, 181}, {XK_KP_Multiply, 55}, {XK_KP_7, 71},
        {XK_Up, 200},        {XK_Left, 203},      {XK_Right, 205},      {XK_Down, 208},
        {XK_Home, 199},      {XK_Delete, 211},    {XK_Print, 183},      {XK_Pause, 197},
        {XK_Super_L, 219},   {XK_Menu, 221},      {XK_F1, 59},          {XK_F12, 88},
        {XK_space, 57},      {XK_Tab, 15},        {XK_grave, 41},       {XK_BackSpace, 14},
    };
    for (const auto& c : cases) {
        desktop.Press(c.keySym);
        EXPECT_EQ(DownCodes(keyboard->ReadState()), std::vector<int>{c.code})
            << "key symbol 0x" << std::hex << c.keySym;
        desktop.Release(c.keySym);
    }
    EXPECT_TRUE(DownCodes(keyboard->ReadState()).empty());

    desktop.Press(XK_Alt_R);
    desktop.Press(XK_slash);
    EXPECT_EQ(DownCodes(keyboard->ReadState()), (std::vector<int>{53, 184}));
}

TEST(InputDevices, MouseReportsButtonsInDirectInputOrder) {
    TestDesktop desktop;
    auto mouse = platform::OpenMouse();
    EXPECT_EQ(mouse->ReadState().Buttons, (std::array<std::uint8_t, 8>{}));

    const std::pair<unsigned int, int> cases[] = {{1, 0}, {3, 1}, {2, 2}};  // left, right, middle
    for (const auto& [xButton, index] : cases) {
        desktop.PressButton(xButton);
        std::array<std::uint8_t, 8> expected{};
        expected[index] = 0x80;
        EXPECT_EQ(mouse->ReadState().Buttons, expected) << "X button " << xButton;
        desktop.ReleaseButton(xButton);
    }
}

TEST(InputDevices, ForegroundIsTheTopLevelWindowHoldingTheFocus) {
    TestDesktop desktop;
    auto foreground = platform::OpenForegroundWindow();
    const auto game = desktop.CreateWindow();
    const auto overlay = desktop.CreateWindow();
    const auto gameChild = desktop.CreateChildWindow(game);
    // A client window inside a window manager's frame.
    const auto frame = desktop.CreateWindow();
    const auto client = desktop.CreateChildWindow(frame);
    desktop.MarkManaged(client);
    const auto clientChild = desktop.CreateChildWindow(client);

    desktop.Focus(game);
    EXPECT_EQ(foreground->Current(), game);
    desktop.Focus(overlay);
    EXPECT_EQ(foreground->Current(), overlay);
    desktop.Focus(gameChild);
    EXPECT_EQ(foreground->Current(), game);
    desktop.Focus(clientChild);
    EXPECT_EQ(foreground->Current(), client);
    desktop.Focus(0);  // no focus
    EXPECT_EQ(foreground->Current(), 0u);
}

TEST(InputDevices, ALostDisplayIsADeviceError) {
    TestDesktop desktop;
    auto keyboard = platform::OpenKeyboard();
    auto mouse = platform::OpenMouse();
    auto foreground = platform::OpenForegroundWindow();
    desktop.Shutdown();

    EXPECT_THROW(keyboard->ReadState(), platform::InputDeviceError);
    EXPECT_THROW(mouse->ReadState(), platform::InputDeviceError);
    EXPECT_THROW(foreground->Current(), platform::InputDeviceError);
    // The lost display's number may go to another test's server at once: a display whose socket
    // is in a folder of ours stays unreachable.
    const test_support::TempDirectory folder("lost-display");
    const test_support::ScopedVariable lost("DISPLAY", (folder.Path() / "X0").string() + ":0");
    EXPECT_THROW(platform::OpenKeyboard(), platform::InputDeviceError);
}

// A Wayland session without Xwayland names no X11 display (DISPLAY unset or empty).
class InputDevicesWithoutX11Display : public ::testing::TestWithParam<std::optional<std::string>> {
};

TEST_P(InputDevicesWithoutX11Display, SeeNothingDownAndNoWindowInFront) {
    const test_support::ScopedVariable display("DISPLAY", GetParam());
    EXPECT_TRUE(DownCodes(platform::OpenKeyboard()->ReadState()).empty());
    EXPECT_EQ(platform::OpenMouse()->ReadState().Buttons, platform::MouseState{}.Buttons);
    EXPECT_EQ(platform::OpenForegroundWindow()->Current(), 0u);
}

INSTANTIATE_TEST_SUITE_P(UnsetOrEmpty, InputDevicesWithoutX11Display,
                         ::testing::Values(std::nullopt, std::string()));

}  // namespace
