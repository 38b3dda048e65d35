/*
 * Turns keyboard and mouse snapshots into raised key bindings and limits how soon one can repeat.
 * FindRaisedEvents hands the five configured bindings in turn to ProceedKeyEvent, which appends
 * and holds a binding whose combination is down and which is not held yet. The holds are the state
 * kept between calls, guarded by heldMutex_; the device states are only read.
 */
#include "shared/keys/key_worker_abstract.h"

#include <algorithm>

namespace shared {
namespace {

constexpr std::uint8_t kDown = 0x80;

// Indexes the state without a range check, so `code` must lie from 0 to below the array's size.
bool IsDown(const platform::KeyboardState& keyboard, int code) {
    return (keyboard[static_cast<std::size_t>(code)] & kDown) != 0;
}

bool IsIgnored(int code) {
    return std::find(KeyWorkerAbstract::IgnoredKeys.begin(), KeyWorkerAbstract::IgnoredKeys.end(),
                     code) != KeyWorkerAbstract::IgnoredKeys.end();
}

}  // namespace

KeyWorkerAbstract::KeyWorkerAbstract(AppConfig& config,
                                     std::shared_ptr<platform::IForegroundWindow> foreground)
    : Config(config), Foreground(std::move(foreground)) {}

// Scans upwards: with codes 29, 30 and 44 down the result is 30, since 29 is ignored and 30 comes
// before 44.
std::optional<int> KeyWorkerAbstract::PressedKey(const platform::KeyboardState& keyboard) {
    for (int code = 0; code < static_cast<int>(keyboard.size()); ++code) {
        if (IsDown(keyboard, code) && !IsIgnored(code)) return code;
    }
    return std::nullopt;
}

bool KeyWorkerAbstract::IsBindRaised(const platform::KeyboardState& keyboard,
                                     const platform::MouseState& mouse,
                                     const std::shared_ptr<contract::KeyBind>& bind) {
    if (!bind) return false;
    if (bind->IsAlt && !IsDown(keyboard, 56) && !IsDown(keyboard, 184)) return false;
    if (bind->IsCtrl && !IsDown(keyboard, 29) && !IsDown(keyboard, 157)) return false;
    if (bind->IsShift && !IsDown(keyboard, 42) && !IsDown(keyboard, 54)) return false;
    // The range test has to precede IsDown, which indexes with the key; 0 counts as no key. A key
    // that is set but up does not end the test, as the mouse button is still tried.
    if (bind->Key > 0 && bind->Key < static_cast<int>(keyboard.size()) &&
        IsDown(keyboard, bind->Key)) {
        return true;
    }
    if (bind->MouseKey) {
        // Only the eight buttons exist; an index outside them names no button.
        const int button = *bind->MouseKey;
        return button >= 0 && button < static_cast<int>(mouse.Buttons.size()) &&
               (mouse.Buttons[static_cast<std::size_t>(button)] & kDown) != 0;
    }
    return false;
}

std::vector<KeyWorkerAbstract::KeyEventPtr> KeyWorkerAbstract::FindRaisedEvents(
    const platform::KeyboardState& keyboard, const platform::MouseState& mouse) {
    std::vector<KeyEventPtr> raised;
    if (IsBinding) return raised;
    for (KeyEventItem* item : {&Config.Binds.Overlay, &Config.Binds.Map, &Config.Binds.RouteAdvisor,
                               &Config.Binds.Zoom, &Config.Binds.Counter}) {
        ProceedKeyEvent(keyboard, mouse, raised, item->Value());
    }
    return raised;
}

std::vector<KeyWorkerAbstract::KeyEventPtr>& KeyWorkerAbstract::ProceedKeyEvent(
    const platform::KeyboardState& keyboard, const platform::MouseState& mouse,
    std::vector<KeyEventPtr>& raised, const KeyEventPtr& keyEvent) {
    if (!keyEvent || !IsBindRaised(keyboard, mouse, keyEvent->Bind) || IsHeld(keyEvent)) {
        return raised;
    }
    raised.push_back(keyEvent);
    // Without the hold, a key kept down would be raised at every poll; raised at 0 ms, it is
    // skipped until 640 ms and then raised again.
    HoldEvent(keyEvent);
    return raised;
}

void KeyWorkerAbstract::HoldEvent(const KeyEventPtr& keyEvent) {
    const auto now = Now();
    std::lock_guard lock(heldMutex_);
    // Expired holds are dropped only here, which keeps the list from growing with each raise.
    std::erase_if(heldEvents_, [now](const auto& held) { return held.second <= now; });
    heldEvents_.emplace_back(keyEvent, now + kHoldTime);
}

bool KeyWorkerAbstract::IsHeld(const KeyEventPtr& keyEvent) const {
    const auto now = Now();
    std::lock_guard lock(heldMutex_);
    // Compares pointers, so another instance with the same combination is not held.
    return std::any_of(heldEvents_.begin(), heldEvents_.end(), [&](const auto& held) {
        return held.first == keyEvent && now < held.second;
    });
}

KeyEventItem* KeyWorkerAbstract::FindEventByKey(std::string_view action) const {
    for (KeyEventItem* item : {&Config.Binds.Overlay, &Config.Binds.Map, &Config.Binds.RouteAdvisor,
                               &Config.Binds.Zoom, &Config.Binds.Counter}) {
        const KeyEventPtr value = item->Value();
        if (value && value->Action && *value->Action == action) return item;
    }
    return nullptr;
}

}  // namespace shared
