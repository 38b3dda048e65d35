// A keyboard of the tests' own on the seat of a Wayland compositor that offers the
// virtual-keyboard protocol (sway and other wlroots compositors), with the keymap a player's
// keyboard has (evdev rules, pc105, us). Its keys go to the window that has the seat's focus,
// as typed keys do, and stay down until told to go up. Driven line by line from standard input:
//
//   press <key symbol name>     the key that carries the symbol goes down and stays down
//   release <key symbol name>   it goes up
//
// Key symbol names are X's: h, Escape, Alt_L, comma ... "ready" is written once the keyboard is
// on the seat, and "done <line>" once the compositor has handled a line; "error <why>" ends it.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t /*version*/) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {&OnGlobal, &OnGlobalRemoved};

int Fail(const std::string& why) {
    std::printf("error %s\n", why.c_str());
    std::fflush(stdout);
    return 2;
}

std::uint32_t Milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// The key (an XKB key code) that carries `symbol` without any modifier.
std::optional<xkb_keycode_t> KeyOf(xkb_keymap* keymap, xkb_keysym_t symbol) {
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
         ++key) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &symbols);
        for (int i = 0; i < count; ++i) {
            if (symbols[i] == symbol) return key;
        }
    }
    return std::nullopt;
}

// The keymap as a file the compositor can map: its text with the closing NUL.
int KeymapFile(const std::string& text) {
    const int file = memfd_create("lumo-keymap", MFD_CLOEXEC);
    if (file < 0) return -1;
    const char* data = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        const ssize_t written = write(file, data, left);
        if (written <= 0) {
            close(file);
            return -1;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return file;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return Fail("cannot connect to the Wayland display");
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    wl_display_roundtrip(display);
    if (globals.seat == nullptr) return Fail("the compositor has no seat");
    if (globals.manager == nullptr) return Fail("the compositor offers no virtual keyboards");

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return Fail("cannot compile the keymap");
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::string keymapText = text;
    std::free(text);
    const int keymapFile = KeymapFile(keymapText);
    if (keymapFile < 0) return Fail("cannot write the keymap");
    xkb_state* state = xkb_state_new(keymap);

    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymapFile,
                                   static_cast<std::uint32_t>(keymapText.size() + 1));
    close(keymapFile);
    if (wl_display_roundtrip(display) < 0) return Fail("the compositor refused the keyboard");
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        const auto blank = line.find(' ');
        const std::string command = line.substr(0, blank);
        const std::string name = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (command != "press" && command != "release") return Fail("unknown command " + line);
        const xkb_keysym_t symbol = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        const std::optional<xkb_keycode_t> key =
            symbol == XKB_KEY_NoSymbol ? std::nullopt : KeyOf(keymap, symbol);
        if (!key) return Fail("no key carries " + name);

        const bool down = command == "press";
        zwp_virtual_keyboard_v1_key(
            keyboard, Milliseconds(), *key - 8,
            down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state, *key, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(
            keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        if (wl_display_roundtrip(display) < 0) return Fail("the compositor went away");
        std::printf("done %s\n", line.c_str());
        std::fflush(stdout);
    }

    zwp_virtual_keyboard_v1_destroy(keyboard);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    wl_display_disconnect(display);
    return 0;
}
