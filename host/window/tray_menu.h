#pragma once
// The tray icon's menu as the application's state makes it.
#include <functional>
#include <vector>

#include "platform/desktop/tray_icon.h"

namespace host {

struct TrayMenuState {
    bool WindowVisible = false;
    bool GameRunning = false;  // the watcher's state is AlreadyRunning or Running
    bool OverlayRunning = false;
};

struct TrayMenuActions {
    std::function<void()> HideWindow;
    std::function<void()> ShowWindow;  // shows the window and brings it to the front
    std::function<void()> OpenOverlay;
    std::function<void()> CloseOverlay;
    std::function<void()> Quit;
};

// "Minimize To Tray" or "Open Vorlix Lumo"; then, while the game runs, "Close Overlay" or
// "Open Overlay"; then "Quit App".
std::vector<platform::TrayMenuItem> BuildTrayMenu(const TrayMenuState& state,
                                                  const TrayMenuActions& actions);

}  // namespace host
