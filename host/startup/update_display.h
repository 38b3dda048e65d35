#pragma once
// What the update checks show in the main window's loading panel while they run. The checks
// call it from the thread they run on; an implementation hands the changes to the UI thread.
#include <string>

namespace host {

class IUpdateDisplay {
public:
    virtual ~IUpdateDisplay() = default;

    // The status line (the installer download's percentage).
    virtual void SetStatusText(const std::string& text) = 0;

    // The error state: ring hidden, status and progress lines collapsed, error line shown.
    virtual void ShowErrorState() = 0;

    // The overlay download's display: loading panel shown, ring opaque, status and error lines
    // collapsed, progress line shown.
    virtual void ShowOverlayDownload() = 0;

    // The progress line (the overlay download's percentage).
    virtual void SetProgressText(const std::string& text) = 0;

    // Sets the loading panel's visibility, the ring's opacity and the visibility of the status
    // and error lines back to what they were when the check began, and collapses the progress
    // line.
    virtual void RestoreAfterOverlayDownload() = 0;
};

}  // namespace host
