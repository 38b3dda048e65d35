#include "shared/keys/key_listener.h"

#include <iostream>

namespace shared {

KeyListener::KeyListener(AppConfig& config, std::shared_ptr<platform::IForegroundWindow> foreground)
    : KeyWorkerAbstract(config, std::move(foreground)) {}

KeyListener::~KeyListener() {
    IsRunning = false;
    ++generation_;
    std::lock_guard lock(loopMutex_);
    for (Loop& loop : loops_) loop.thread.join();
}

void KeyListener::SubscribeKeyPressed(KeyPressedHandler handler) {
    std::lock_guard lock(subscribersMutex_);
    keyPressed_.push_back(std::move(handler));
}

void KeyListener::StartListener(platform::WindowId gameWindow, platform::WindowId overlayWindow,
                                std::shared_ptr<platform::IKeyboardDevice> keyboard,
                                std::shared_ptr<platform::IMouseDevice> mouse) {
    bool running = false;
    if (!IsRunning.compare_exchange_strong(running, true)) return;

    std::lock_guard lock(loopMutex_);
    // An earlier loop ends at its next check, as its generation has passed; it is joined by a
    // later start once it has, or by the destructor.
    const std::uint64_t generation = ++generation_;
    JoinFinishedLoops();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, generation, gameWindow, overlayWindow, keyboard, mouse, finished] {
        try {
            Poll(generation, gameWindow, overlayWindow, *keyboard, *mouse);
        } catch (...) {
            // A device that cannot be polled (or a subscriber that failed) ends the loop
            // silently; IsRunning stays set until the application clears it.
        }
        *finished = true;
    });
    loops_.push_back(Loop{std::move(thread), std::move(finished)});
}

void KeyListener::JoinFinishedLoops() {
    std::erase_if(loops_, [](Loop& loop) {
        if (!*loop.finished) return false;
        loop.thread.join();
        return true;
    });
}

bool KeyListener::KeepsRunning(std::uint64_t generation) const {
    return IsRunning && generation_ == generation;
}

void KeyListener::Poll(std::uint64_t generation, platform::WindowId gameWindow,
                       platform::WindowId overlayWindow, platform::IKeyboardDevice& keyboard,
                       platform::IMouseDevice& mouse) {
    while (KeepsRunning(generation)) {
        std::this_thread::sleep_for(kPollInterval);
        if (!KeepsRunning(generation) || IsBinding) continue;
        const platform::WindowId foreground = Foreground->Current();
        // 0 is no window: nothing in front, or a window that could not be named.
        if (foreground == 0 || (foreground != gameWindow && foreground != overlayWindow)) continue;

        const platform::KeyboardState keys = keyboard.ReadState();
        const platform::MouseState buttons = mouse.ReadState();
        for (const KeyEventPtr& keyEvent : FindRaisedEvents(keys, buttons)) {
            // Over the overlay only the overlay's own binding counts; the others stay held.
            if (foreground == overlayWindow && keyEvent->Action != "overlay") continue;
            Raise(keyEvent);
        }
    }
}

void KeyListener::Raise(const KeyEventPtr& keyEvent) {
    std::vector<KeyPressedHandler> subscribers;
    {
        std::lock_guard lock(subscribersMutex_);
        subscribers = keyPressed_;
    }
    const WebMessageJson message(keyEvent->Action);
    for (const auto& subscriber : subscribers) subscriber(message);
    std::cout << "Key event raised an action: " << keyEvent->Action.value_or("") << std::endl;
}

}  // namespace shared
