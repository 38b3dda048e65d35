#include "platform/linux/desktop/directinput_key_codes.h"

#include <array>
#include <utility>

namespace platform::x11 {
namespace {

// The kernel numbers the keys of a PC keyboard by their set-1 scan codes up to F12 (88); the
// keys that send an 0xE0 prefix, and the rarer keys after F12, get codes of their own. DirectInput
// numbers every key by its scan code, with 0x80 added for the prefixed ones.
// Pairs of (kernel input-event code, DirectInput key code).
constexpr std::pair<std::uint8_t, std::uint8_t> kKernelToDirectInput[] = {
    {1, 0x01},                                                    // Escape
    {2, 0x02},   {3, 0x03},  {4, 0x04},  {5, 0x05},  {6, 0x06},   // 1 .. 5
    {7, 0x07},   {8, 0x08},  {9, 0x09},  {10, 0x0A}, {11, 0x0B},  // 6 .. 0
    {12, 0x0C},                                                   // minus
    {13, 0x0D},                                                   // equals
    {14, 0x0E},                                                   // Backspace
    {15, 0x0F},                                                   // Tab
    {16, 0x10},  {17, 0x11}, {18, 0x12}, {19, 0x13}, {20, 0x14},  // Q W E R T
    {21, 0x15},  {22, 0x16}, {23, 0x17}, {24, 0x18}, {25, 0x19},  // Y U I O P
    {26, 0x1A},                                                   // left bracket
    {27, 0x1B},                                                   // right bracket
    {28, 0x1C},                                                   // Enter
    {29, 0x1D},                                                   // left Ctrl
    {30, 0x1E},  {31, 0x1F}, {32, 0x20}, {33, 0x21}, {34, 0x22},  // A S D F G
    {35, 0x23},  {36, 0x24}, {37, 0x25}, {38, 0x26},              // H J K L
    {39, 0x27},                                                   // semicolon
    {40, 0x28},                                                   // apostrophe
    {41, 0x29},                                                   // grave accent
    {42, 0x2A},                                                   // left Shift
    {43, 0x2B},                                                   // backslash
    {44, 0x2C},  {45, 0x2D}, {46, 0x2E}, {47, 0x2F}, {48, 0x30},  // Z X C V B
    {49, 0x31},  {50, 0x32},                                      // N M
    {51, 0x33},                                                   // comma
    {52, 0x34},                                                   // period
    {53, 0x35},                                                   // slash
    {54, 0x36},                                                   // right Shift
    {55, 0x37},                                                   // keypad *
    {56, 0x38},                                                   // left Alt
    {57, 0x39},                                                   // Space
    {58, 0x3A},                                                   // Caps Lock
    {59, 0x3B},  {60, 0x3C}, {61, 0x3D}, {62, 0x3E}, {63, 0x3F},  // F1 .. F5
    {64, 0x40},  {65, 0x41}, {66, 0x42}, {67, 0x43}, {68, 0x44},  // F6 .. F10
    {69, 0x45},                                                   // Num Lock
    {70, 0x46},                                                   // Scroll Lock
    {71, 0x47},  {72, 0x48}, {73, 0x49},                          // keypad 7 8 9
    {74, 0x4A},                                                   // keypad -
    {75, 0x4B},  {76, 0x4C}, {77, 0x4D},                          // keypad 4 5 6
    {78, 0x4E},                                                   // keypad +
    {79, 0x4F},  {80, 0x50}, {81, 0x51},                          // keypad 1 2 3
    {82, 0x52},                                                   // keypad 0
    {83, 0x53},                                                   // keypad decimal point
    {85, 0x94},                                                   // Zenkaku/Hankaku (Kanji)
    {86, 0x56},   // the extra key of 102-key keyboards
    {87, 0x57},   // F11
    {88, 0x58},   // F12
    {89, 0x73},   // Ro / ABNT C1
    {92, 0x79},   // Henkan (Convert)
    {93, 0x70},   // Katakana/Hiragana (Kana)
    {94, 0x7B},   // Muhenkan (No Convert)
    {95, 0xB3},   // keypad comma (Japanese)
    {96, 0x9C},   // keypad Enter
    {97, 0x9D},   // right Ctrl
    {98, 0xB5},   // keypad /
    {99, 0xB7},   // Print Screen / SysRq
    {100, 0xB8},  // right Alt
    {102, 0xC7},  // Home
    {103, 0xC8},  // Up
    {104, 0xC9},  // Page Up
    {105, 0xCB},  // Left
    {106, 0xCD},  // Right
    {107, 0xCF},  // End
    {108, 0xD0},  // Down
    {109, 0xD1},  // Page Down
    {110, 0xD2},  // Insert
    {111, 0xD3},  // Delete
    {113, 0xA0},  // Mute
    {114, 0xAE},  // Volume Down
    {115, 0xB0},  // Volume Up
    {116, 0xDE},  // Power
    {117, 0x8D},  // keypad =
    {119, 0xC5},  // Pause
    {121, 0x7E},  // keypad comma (ABNT C2)
    {124, 0x7D},  // Yen
    {125, 0xDB},  // left Windows
    {126, 0xDC},  // right Windows
    {127, 0xDD},  // Menu (Apps)
    {128, 0xE8},  // browser Stop
    {140, 0xA1},  // Calculator
    {142, 0xDF},  // Sleep
    {143, 0xE3},  // Wake
    {155, 0xEC},  // Mail
    {156, 0xE6},  // browser Favorites
    {157, 0xEB},  // My Computer
    {158, 0xEA},  // browser Back
    {159, 0xE9},  // browser Forward
    {163, 0x99},  // Next Track
    {164, 0xA2},  // Play/Pause
    {165, 0x90},  // Previous Track
    {166, 0xA4},  // media Stop
    {172, 0xB2},  // browser Home
    {173, 0xE7},  // browser Refresh
    {183, 0x64},  // F13
    {184, 0x65},  // F14
    {185, 0x66},  // F15
    {217, 0xE5},  // browser Search
    {226, 0xED},  // Media Select
};

constexpr int kXKeyCodeOffset = 8;

constexpr std::array<std::uint8_t, 256> BuildTable() {
    std::array<std::uint8_t, 256> table{};
    for (const auto& [kernelCode, directInputCode] : kKernelToDirectInput) {
        table[kernelCode + kXKeyCodeOffset] = directInputCode;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kTable = BuildTable();

}  // namespace

std::uint8_t DirectInputKeyCode(std::uint8_t xKeyCode) {
    return kTable[xKeyCode];
}

}  // namespace platform::x11
