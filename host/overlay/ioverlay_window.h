#pragma once
// What the overlay launch needs from the main window: the overlay program's update check, the
// web view's cookies and the region prefix. Called on the UI thread; each callback is called
// exactly once, on the UI thread too (a launch waits for it before the next one can begin).
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace host {

struct BrowserCookie {
    std::string Name;
    std::string Value;
};

class IOverlayWindow {
public:
    virtual ~IOverlayWindow() = default;

    // Checks the overlay program against the service and downloads it when it is missing or
    // differs; `done` gets true when the program is ready to start, false otherwise (a failed
    // check, or no main window), or (with `ready` false) the failure that stopped the check.
    virtual void UpdateOverlay(
        std::function<void(bool ready, std::exception_ptr failure)> done) = 0;

    // The web view's cookies for the API host's HTTPS address, in the cookie manager's order.
    virtual void GetApiHostCookies(std::function<void(std::vector<BrowserCookie>)> done) = 0;

    // "ru-" or empty.
    virtual std::string RegionPrefix() const = 0;
};

}  // namespace host
