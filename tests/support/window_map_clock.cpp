/*
 * Records when windows directly under the X root get mapped and lets a test wait for that time. A
 * thread reads the events from its own connection and stores the times under a mutex that MappedAt
 * shares. The events are selected before the thread starts, and the thread is joined before the
 * connection closes.
 */
#include "tests/support/window_map_clock.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace test_support {

struct WindowMapClock::State {
    xcb_connection_t* Connection = nullptr;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> Mapped;
    std::jthread Thread;

    void Follow(std::stop_token stop) {
        pollfd ready{xcb_get_file_descriptor(Connection), POLLIN, 0};
        // The 50 ms limit on poll bounds how long a stop request goes unnoticed.
        while (!stop.stop_requested()) {
            ::poll(&ready, 1, 50);
            // Drains the queue, because xcb may have buffered several events that poll would no
            // longer report.
            while (xcb_generic_event_t* event = xcb_poll_for_event(Connection)) {
                // Taken before the lock, so waiting for the mutex does not distort the time.
                auto now = std::chrono::steady_clock::now();
                // The top bit marks events sent by another client and is masked out.
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                    auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    std::lock_guard lock(Mutex);
                    // A window mapped again gets the later time.
                    Mapped[map->window] = now;
                    Changed.notify_all();
                }
                std::free(event);
            }
            if (xcb_connection_has_error(Connection)) return;
        }
    }
};

WindowMapClock::WindowMapClock() : state_(std::make_unique<State>()) {
    int screenNumber = 0;
    state_->Connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(state_->Connection)) {
        // Even a failed xcb_connect returns an object that has to be released.
        xcb_disconnect(state_->Connection);
        throw std::runtime_error("cannot reach the X display");
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(state_->Connection));
    // A display such as ":0.1" moves one screen on to reach its root.
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(
        state_->Connection, screens.data->root, XCB_CW_EVENT_MASK, &mask);
    // Waits until the server has handled the selection, so later maps are not missed.
    std::free(xcb_request_check(state_->Connection, cookie));
    state_->Thread =
        std::jthread([state = state_.get()](std::stop_token stop) { state->Follow(stop); });
}

WindowMapClock::~WindowMapClock() {
    state_->Thread.request_stop();
    state_->Thread.join();
    xcb_disconnect(state_->Connection);
}

std::optional<std::chrono::steady_clock::time_point> WindowMapClock::MappedAt(
    std::uint64_t window, std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->Mutex);
    // Returns at once when the window was mapped before the call.
    if (!state_->Changed.wait_for(lock, timeout, [&] { return state_->Mapped.contains(window); })) {
        return std::nullopt;
    }
    return state_->Mapped[window];
}

}  // namespace test_support
