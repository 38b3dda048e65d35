#pragma once
// Watches the key bindings while the game or the overlay window is in front and reports each
// raised binding to its subscribers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/keys/key_worker_abstract.h"
#include "shared/keys/web_message_json.h"

namespace shared {

class KeyListener final : public KeyWorkerAbstract {
public:
    using KeyPressedHandler = std::function<void(const WebMessageJson&)>;

    KeyListener(AppConfig& config, std::shared_ptr<platform::IForegroundWindow> foreground);
    // Stops the polling loops and waits for them.
    ~KeyListener() override;

    // Adds a subscriber; each raised binding calls every subscriber in turn on the polling
    // thread.
    void SubscribeKeyPressed(KeyPressedHandler handler);

    // Unless the listener already runs, sets IsRunning and starts polling the keyboard and the
    // mouse every kPollInterval on a thread of its own; returns at once, without waiting for
    // the loop of an earlier start, which ends on its own once its current poll (with the
    // subscriber calls it makes) is over. While the overlay window is in front only the
    // "overlay" binding is reported. A window given as 0 is none, and never in front. A device
    // error ends the loop without a report and leaves IsRunning set, so the listener stays silent
    // until IsRunning is cleared and it is started again.
    void StartListener(platform::WindowId gameWindow, platform::WindowId overlayWindow,
                       std::shared_ptr<platform::IKeyboardDevice> keyboard,
                       std::shared_ptr<platform::IMouseDevice> mouse);

    // True from StartListener until the application clears it; clearing it ends the loop at its
    // next check.
    std::atomic<bool> IsRunning{false};

private:
    void Poll(std::uint64_t generation, platform::WindowId gameWindow,
              platform::WindowId overlayWindow, platform::IKeyboardDevice& keyboard,
              platform::IMouseDevice& mouse);
    bool KeepsRunning(std::uint64_t generation) const;
    void Raise(const KeyEventPtr& keyEvent);

    std::mutex subscribersMutex_;
    std::vector<KeyPressedHandler> keyPressed_;

    // One polling loop's thread, and whether its work is over (so that joining it cannot wait).
    struct Loop {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Joins the loops whose work is over; loopMutex_ held.
    void JoinFinishedLoops();

    std::mutex loopMutex_;
    // The current loop and those of earlier starts that have not been joined yet.
    std::vector<Loop> loops_;
    // Each start begins a new generation; a loop of an older one ends at its next check.
    std::atomic<std::uint64_t> generation_{0};
};

}  // namespace shared
