#pragma once
// The common part of the key binder and the key listener: what a keyboard and mouse state means
// for the key bindings of the settings, and the hold that keeps a raised binding from being
// raised again at once.
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/records/key_records.h"
#include "platform/desktop/input_devices.h"
#include "shared/settings/app_config.h"

namespace shared {

class KeyWorkerAbstract {
public:
    using KeyEventPtr = std::shared_ptr<contract::KeyEvent>;
    using Clock = std::chrono::steady_clock;

    // How long a raised binding is held before it can be raised again.
    static constexpr std::chrono::milliseconds kHoldTime{640};
    // The wait between two polls of the devices.
    static constexpr std::chrono::milliseconds kPollInterval{8};

    // Key codes that never count as the main key of a combination: the modifiers, lock keys,
    // Enter, and keys of special keyboards. Escape is not among them.
    static constexpr std::array<int, 56> IgnoredKeys = {
        56,  29,  42,  184, 157, 54,  183, 197, 28,  70,  69,  219, 220, 156,
        86,  100, 101, 102, 112, 115, 121, 123, 125, 126, 141, 144, 145, 146,
        147, 148, 149, 150, 151, 153, 156, 160, 161, 162, 164, 174, 176, 178,
        179, 221, 222, 223, 227, 229, 230, 231, 232, 233, 234, 235, 236, 237};

    // True while the binder captures a combination; shared by every key worker of the process.
    // While it is set nothing is raised or held.
    static inline std::atomic<bool> IsBinding{false};

    virtual ~KeyWorkerAbstract() = default;
    KeyWorkerAbstract(const KeyWorkerAbstract&) = delete;
    KeyWorkerAbstract& operator=(const KeyWorkerAbstract&) = delete;

    // The lowest down key code that is not ignored, or none.
    static std::optional<int> PressedKey(const platform::KeyboardState& keyboard);

    // Whether the combination is down: every modifier it asks for (either side), then its key,
    // or without a key its mouse button. Modifiers it does not ask for may be down too.
    static bool IsBindRaised(const platform::KeyboardState& keyboard,
                             const platform::MouseState& mouse,
                             const std::shared_ptr<contract::KeyBind>& bind);

    // The bindings raised now and not held, in the order overlay, map, routeAdvisor, zoom,
    // counter; each of them is held from now on.
    std::vector<KeyEventPtr> FindRaisedEvents(const platform::KeyboardState& keyboard,
                                              const platform::MouseState& mouse);

    // One binding's step of FindRaisedEvents: appends it to `raised` and holds it when it is
    // present, raised and not held already.
    std::vector<KeyEventPtr>& ProceedKeyEvent(const platform::KeyboardState& keyboard,
                                              const platform::MouseState& mouse,
                                              std::vector<KeyEventPtr>& raised,
                                              const KeyEventPtr& keyEvent);

    // Holds this very binding instance for kHoldTime from now.
    void HoldEvent(const KeyEventPtr& keyEvent);
    bool IsHeld(const KeyEventPtr& keyEvent) const;

    // The binding item whose current value carries `action` (exact comparison), looked up in the
    // order overlay, map, routeAdvisor, zoom, counter; nullptr when none does.
    KeyEventItem* FindEventByKey(std::string_view action) const;

protected:
    KeyWorkerAbstract(AppConfig& config, std::shared_ptr<platform::IForegroundWindow> foreground);

    // The time the holds are measured in.
    virtual Clock::time_point Now() const { return Clock::now(); }

    AppConfig& Config;
    const std::shared_ptr<platform::IForegroundWindow> Foreground;

private:
    mutable std::mutex heldMutex_;
    // Each held binding with the moment its hold ends.
    mutable std::vector<std::pair<KeyEventPtr, Clock::time_point>> heldEvents_;
};

}  // namespace shared
