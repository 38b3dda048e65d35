#pragma once
// Port: the program's icon in the desktop's notification area, with a tooltip, a click and a
// context menu.
//
// Desktops that show such icons through a separate service (the status-notifier protocol) ask
// for the menu when they register the icon, not when the user opens it, so the owner hands over
// a new menu whenever what the menu shows changes.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct TrayMenuItem {
    std::string Text;
    std::function<void()> Action;  // runs on the UI thread when the item is picked
};

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;

    // The icon's image file (ICO, PNG or SVG); an empty path shows no image.
    virtual void SetIcon(const std::filesystem::path& iconFile) = 0;
    virtual void SetTooltip(const std::string& text) = 0;

    // Shows or hides the icon in the notification area.
    virtual void SetVisible(bool visible) = 0;

    // Called on the UI thread when the user clicks the icon itself (not its menu).
    virtual void SetClickHandler(std::function<void()> clicked) = 0;

    // Replaces the context menu, items in the order given.
    virtual void SetMenu(std::vector<TrayMenuItem> items) = 0;

    // Takes the icon off the notification area for good.
    virtual void Remove() = 0;
};

// A hidden icon named `id` (unique per program); made on the UI thread.
std::unique_ptr<ITrayIcon> MakeTrayIcon(const std::string& id);

}  // namespace platform
