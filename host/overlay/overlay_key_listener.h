#pragma once
// The application's key listener as the overlay channel drives it: each start opens a keyboard
// and a mouse of its own and hands them to the listener with the two windows.
#include "host/overlay/ioverlay_key_listener.h"
#include "shared/keys/key_listener.h"

namespace host {

class OverlayKeyListener final : public IOverlayKeyListener {
public:
    explicit OverlayKeyListener(shared::KeyListener& listener) : listener_(listener) {}

    void StartListener(std::int64_t gameWindow, std::int64_t overlayWindow) override;
    void ClearRunning() override;

private:
    shared::KeyListener& listener_;
};

}  // namespace host
