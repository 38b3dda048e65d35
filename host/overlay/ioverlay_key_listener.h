#pragma once
// The key listener as the overlay channel drives it.
#include <cstdint>

namespace host {

class IOverlayKeyListener {
public:
    virtual ~IOverlayKeyListener() = default;

    // Opens the keyboard and the mouse and starts the key listener for the game's window and
    // the overlay's window; returns at once. Throws when the devices cannot be opened.
    virtual void StartListener(std::int64_t gameWindow, std::int64_t overlayWindow) = 0;

    // Clears the listener's running flag, which ends its polling.
    virtual void ClearRunning() = 0;
};

}  // namespace host
