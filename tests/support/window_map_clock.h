#pragma once
// When top-level windows appear on the desktop named by DISPLAY: a thread of its own follows the
// root window's map notifications and notes the moment each window is mapped. For measuring how
// soon something reacts to a window that another program shows.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace test_support {

class WindowMapClock {
public:
    // Starts following; throws std::runtime_error when the desktop cannot be reached.
    WindowMapClock();
    ~WindowMapClock();
    WindowMapClock(const WindowMapClock&) = delete;
    WindowMapClock& operator=(const WindowMapClock&) = delete;

    // When `window` (a child of the root) was last mapped; waits for it up to `timeout`.
    std::optional<std::chrono::steady_clock::time_point> MappedAt(
        std::uint64_t window, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace test_support
