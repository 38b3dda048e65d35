/*
 * Converts the two window numbers and passes them with freshly opened devices to the shared key
 * listener.
 */
#include "host/overlay/overlay_key_listener.h"

#include "platform/desktop/input_devices.h"

namespace host {

void OverlayKeyListener::StartListener(std::int64_t gameWindow, std::int64_t overlayWindow) {
    // Both devices are opened first, so a failure leaves the listener untouched by this call.
    auto keyboard = platform::OpenKeyboard();
    auto mouse = platform::OpenMouse();
    listener_.StartListener(static_cast<platform::WindowId>(gameWindow),
                            static_cast<platform::WindowId>(overlayWindow), std::move(keyboard),
                            std::move(mouse));
}

void OverlayKeyListener::ClearRunning() {
    listener_.IsRunning = false;
}

}  // namespace host
