#pragma once
// Captures a new key combination for one named binding while a given window is in front, stores
// it in the settings and answers the stored binding. Escape, or clearing CurrentAction from
// outside, ends a capture without a change.
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shared/keys/key_worker_abstract.h"

namespace shared {

class KeyBinder final : public KeyWorkerAbstract {
public:
    KeyBinder(AppConfig& config, std::shared_ptr<platform::IForegroundWindow> foreground);
    // Ends the captures still running and waits for them.
    ~KeyBinder() override;

    // Captures a combination for the binding whose stored action is `action`, polling the
    // keyboard every kPollInterval while `window` is in front; the mouse is handed in but never
    // polled. The result is the binding's stored value once the capture ends: the new binding,
    // or the unchanged one after Escape or a lost ownership. For an action that no binding
    // carries the result is at once a binding "NaN" without key, and nothing changes. A device
    // error or a failed settings write arrives as the future's exception; IsBinding and
    // CurrentAction are cleared however the capture ends.
    std::future<KeyEventPtr> RunBinding(const std::string& action, platform::WindowId window,
                                        std::shared_ptr<platform::IKeyboardDevice> keyboard,
                                        std::shared_ptr<platform::IMouseDevice> mouse);

    // Whether `other` already uses the combination: it has a key, the same key and exactly the
    // same modifiers, and it is another binding than `current`.
    static bool IsKeyInUse(const KeyEventPtr& other, const KeyEventPtr& current, bool alt,
                           bool ctrl, bool shift, int key);

    // The action being captured, absent when no capture runs. A capture keeps running only while
    // this equals its own action; clearing it ends the capture at its next check.
    std::optional<std::string> CurrentAction() const;
    void SetCurrentAction(std::optional<std::string> action);

private:
    // Polls until a free combination is pressed (returned), or Escape or a lost ownership ends
    // the capture (none).
    std::optional<KeyEventPtr> Capture(const std::string& action, platform::WindowId window,
                                       platform::IKeyboardDevice& keyboard,
                                       const KeyEventItem& item);
    bool IsTaken(const KeyEventItem& item, bool alt, bool ctrl, bool shift, int key) const;
    void EndCapture();

    mutable std::mutex currentActionMutex_;
    std::optional<std::string> currentAction_;

    std::mutex runningMutex_;
    std::condition_variable runningChanged_;
    int running_ = 0;
};

}  // namespace shared
