/*
 * Builds the tray menu from a snapshot of the state, so it has to be built again after a change.
 */
#include "host/window/tray_menu.h"

namespace host {

std::vector<platform::TrayMenuItem> BuildTrayMenu(const TrayMenuState& state,
                                                  const TrayMenuActions& actions) {
    std::vector<platform::TrayMenuItem> menu;
    if (state.WindowVisible) {
        menu.push_back({"Minimize To Tray", actions.HideWindow});
    } else {
        menu.push_back({"Open Vorlix Lumo", actions.ShowWindow});
    }
    // The overlay entry depends on the game first: with GameRunning false it is left out, even if
    // OverlayRunning is true.
    if (state.GameRunning) {
        if (state.OverlayRunning) {
            menu.push_back({"Close Overlay", actions.CloseOverlay});
        } else {
            menu.push_back({"Open Overlay", actions.OpenOverlay});
        }
    }
    menu.push_back({"Quit App", actions.Quit});
    return menu;
}

}  // namespace host
