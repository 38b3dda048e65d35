#include "platform/linux/desktop/directinput_key_codes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(DirectInputKeyCodes, NoTwoKeysShareACode) {
    std::map<int, int> xKeyOfCode;
    for (int xKeyCode = 0; xKeyCode < 256; ++xKeyCode) {
        const int code = platform::x11::DirectInputKeyCode(static_cast<std::uint8_t>(xKeyCode));
        if (code == 0) continue;
        auto [it, inserted] = xKeyOfCode.emplace(code, xKeyCode);
        EXPECT_TRUE(inserted) << "code " << code << " for X keys " << it->second << " and "
                              << xKeyCode;
    }
}

TEST(DirectInputKeyCodes, KeysWithoutACodeGiveZero) {
    EXPECT_EQ(platform::x11::DirectInputKeyCode(0), 0);  // X key codes start at 8
    EXPECT_EQ(platform::x11::DirectInputKeyCode(9), 1);  // Escape
    EXPECT_EQ(platform::x11::DirectInputKeyCode(255), 0);
}

}  // namespace
