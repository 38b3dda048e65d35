/*
 * Lets the user assign a key combination to an action by pressing it. RunBinding finds the
 * action's item, marks the action as current and starts a thread in which Capture polls the
 * keyboard. A captured combination is stored in the item, and the future yields the item's value
 * whether or not one was captured. currentAction_ doubles as the stop signal, and running_ counts
 * the threads the destructor must wait for.
 */
#include "shared/keys/key_binder.h"

#include <thread>

namespace shared {
namespace {

constexpr std::uint8_t kDown = 0x80;
constexpr int kEscape = 1;

bool IsDown(const platform::KeyboardState& keyboard, int code) {
    return (keyboard[static_cast<std::size_t>(code)] & kDown) != 0;
}

// The answer for an unknown action, marked by the Action text "NaN" and holding a default binding.
KeyWorkerAbstract::KeyEventPtr NoBinding() {
    auto refusal = std::make_shared<contract::KeyEvent>();
    refusal->Action = "NaN";
    refusal->Bind = std::make_shared<contract::KeyBind>();
    return refusal;
}

}  // namespace

KeyBinder::KeyBinder(AppConfig& config, std::shared_ptr<platform::IForegroundWindow> foreground)
    : KeyWorkerAbstract(config, std::move(foreground)) {}

KeyBinder::~KeyBinder() {
    // Clearing the action ends the polling loop; the wait below then keeps the members alive until
    // the threads are done with them.
    SetCurrentAction(std::nullopt);
    std::unique_lock lock(runningMutex_);
    runningChanged_.wait(lock, [this] { return running_ == 0; });
}

std::optional<std::string> KeyBinder::CurrentAction() const {
    std::lock_guard lock(currentActionMutex_);
    return currentAction_;
}

void KeyBinder::SetCurrentAction(std::optional<std::string> action) {
    std::lock_guard lock(currentActionMutex_);
    currentAction_ = std::move(action);
}

bool KeyBinder::IsKeyInUse(const KeyEventPtr& other, const KeyEventPtr& current, bool alt,
                           bool ctrl, bool shift, int key) {
    // Modifiers must match exactly, so K and Ctrl+K can serve two actions. An item with the same
    // action is no conflict, nor is one whose key is 0 or less.
    return other && other->Bind && other->Bind->Key > 0 && current && other->Bind->Key == key &&
           other->Bind->IsAlt == alt && other->Bind->IsCtrl == ctrl &&
           other->Bind->IsShift == shift && other->Action != current->Action;
}

std::future<KeyWorkerAbstract::KeyEventPtr> KeyBinder::RunBinding(
    const std::string& action, platform::WindowId window,
    std::shared_ptr<platform::IKeyboardDevice> keyboard,
    std::shared_ptr<platform::IMouseDevice> /*mouse*/) {
    KeyEventItem* item = FindEventByKey(action);
    if (item == nullptr) {
        std::promise<KeyEventPtr> refused;
        refused.set_value(NoBinding());
        return refused.get_future();
    }

    SetCurrentAction(action);
    IsBinding = true;
    {
        // Counted before the thread starts, so a destructor that runs next already sees it.
        std::lock_guard lock(runningMutex_);
        ++running_;
    }
    // launch::async forces a real thread; a deferred task might never run and would leave running_
    // above zero. The returned future's own destructor waits for the task.
    return std::async(std::launch::async, [this, action, window, keyboard, item] {
        struct Finished {
            KeyBinder& binder;
            ~Finished() {
                // Runs after the return value is made. Notifying under the lock keeps the
                // destructor from going on, and destroying these members, before notify_all
                // returns.
                std::lock_guard lock(binder.runningMutex_);
                --binder.running_;
                binder.runningChanged_.notify_all();
            }
        } finished{*this};

        std::optional<KeyEventPtr> captured;
        try {
            captured = Capture(action, window, *keyboard, *item);
        } catch (...) {
            EndCapture();
            throw;
        }
        EndCapture();
        // When nothing was captured the old binding stays, and the future returns that.
        if (captured) item->SetValue(*captured);
        return item->Value();
    });
}

void KeyBinder::EndCapture() {
    IsBinding = false;
    SetCurrentAction(std::nullopt);
}

std::optional<KeyWorkerAbstract::KeyEventPtr> KeyBinder::Capture(
    const std::string& action, platform::WindowId window, platform::IKeyboardDevice& keyboard,
    const KeyEventItem& item) {
    while (CurrentAction() == action) {
        // Sleeping first means that the continue statements below cannot spin.
        std::this_thread::sleep_for(kPollInterval);
        // Keys pressed while another window is in front are ignored, Escape included.
        if (Foreground->Current() != window) continue;

        const platform::KeyboardState state = keyboard.ReadState();
        if (IsDown(state, kEscape)) return std::nullopt;
        const std::optional<int> key = PressedKey(state);
        if (!key) continue;
        const bool alt = IsDown(state, 56) || IsDown(state, 184);
        const bool ctrl = IsDown(state, 29) || IsDown(state, 157);
        const bool shift = IsDown(state, 42) || IsDown(state, 54);
        // A taken combination is passed over silently and polling goes on.
        if (IsTaken(item, alt, ctrl, shift, *key)) continue;

        auto bind = std::make_shared<contract::KeyBind>();
        bind->IsAlt = alt;
        bind->IsCtrl = ctrl;
        bind->IsShift = shift;
        bind->Key = *key;
        auto keyEvent = std::make_shared<contract::KeyEvent>();
        keyEvent->Action = action;
        keyEvent->Bind = std::move(bind);
        return keyEvent;
    }
    return std::nullopt;
}

bool KeyBinder::IsTaken(const KeyEventItem& item, bool alt, bool ctrl, bool shift, int key) const {
    const KeyEventPtr current = item.Value();
    for (const KeyEventItem* other :
         {&Config.Binds.Overlay, &Config.Binds.RouteAdvisor, &Config.Binds.Map, &Config.Binds.Zoom,
          &Config.Binds.Counter}) {
        if (IsKeyInUse(other->Value(), current, alt, ctrl, shift, key)) return true;
    }
    return false;
}

}  // namespace shared
