#pragma once
// Keyboard, mouse and foreground window whose state the test sets, for the key workers' logic.
#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/desktop/input_devices.h"

namespace test_support {

class FakeKeyboard final : public platform::IKeyboardDevice {
public:
    void SetDown(std::initializer_list<int> codes) {
        std::lock_guard lock(mutex_);
        state_ = {};
        for (int code : codes) state_[static_cast<std::size_t>(code)] = 0x80;
    }
    void FailFromNowOn() {
        std::lock_guard lock(mutex_);
        failing_ = true;
    }
    int Reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Waits until the keyboard has been read `count` more times.
    void WaitForMoreReads(int count = 3) const {
        const int target = Reads() + count;
        while (Reads() < target) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    platform::KeyboardState ReadState() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        if (failing_) throw platform::InputDeviceError("keyboard lost");
        return state_;
    }

private:
    mutable std::mutex mutex_;
    platform::KeyboardState state_{};
    bool failing_ = false;
    int reads_ = 0;
};

class FakeMouse final : public platform::IMouseDevice {
public:
    void SetDown(std::initializer_list<int> buttons) {
        std::lock_guard lock(mutex_);
        state_ = {};
        for (int button : buttons) state_.Buttons[static_cast<std::size_t>(button)] = 0x80;
    }
    platform::MouseState ReadState() override {
        std::lock_guard lock(mutex_);
        return state_;
    }

private:
    std::mutex mutex_;
    platform::MouseState state_;
};

class FakeForegroundWindow final : public platform::IForegroundWindow {
public:
    void Set(platform::WindowId window) {
        std::lock_guard lock(mutex_);
        window_ = window;
    }
    platform::WindowId Current() override {
        std::lock_guard lock(mutex_);
        return window_;
    }

private:
    std::mutex mutex_;
    platform::WindowId window_ = 0;
};

// One of each, as a test hands them to a key worker.
struct FakeInputDevices {
    std::shared_ptr<FakeForegroundWindow> Foreground = std::make_shared<FakeForegroundWindow>();
    std::shared_ptr<FakeKeyboard> Keyboard = std::make_shared<FakeKeyboard>();
    std::shared_ptr<FakeMouse> Mouse = std::make_shared<FakeMouse>();
};

}  // namespace test_support
