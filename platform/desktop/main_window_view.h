#pragma once
// Port: the program's main window: a fixed-size window whose title bar takes the palette's
// colours, a web view filling it, and a loading panel over the web view with the logo, an
// activity ring and three text lines (status, progress, error).
//
// Everything here is made and used on the UI thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop/color.h"
#include "platform/desktop/web_view.h"

namespace platform {

// A top-level window of the desktop (an X window id on Linux); 0 is no window.
using WindowId = std::uint64_t;

class IMainWindowView {
public:
    virtual ~IMainWindowView() = default;

    // --- the window
    virtual void SetTitle(const std::string& title) = 0;
    // The size of the whole window in device-independent pixels; the user can neither resize
    // nor maximise it.
    virtual void SetFixedSize(int width, int height) = 0;
    virtual void CenterOnScreen() = 0;
    // An image file (ICO, PNG ...); an empty path leaves the window without an icon.
    virtual void SetIcon(const std::filesystem::path& iconFile) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void BringToFront() = 0;
    virtual bool IsVisible() const = 0;
    // Closes the window as its close button does: the closing handler decides.
    virtual void Close() = 0;
    // Asked when the user closes the window; answering true keeps the window open.
    virtual void SetClosingHandler(std::function<bool()> cancelClose) = 0;
    // Called after the window was shown or hidden.
    virtual void SetVisibilityChangedHandler(std::function<void()> changed) = 0;
    // The window's desktop id (0 until it was first shown).
    virtual WindowId NativeId() const = 0;

    // --- the loading panel (at start: panel, ring and status visible, progress and error
    // collapsed, ring opacity 1)
    virtual void SetLoadingPanelVisible(bool visible) = 0;
    virtual bool IsLoadingPanelVisible() const = 0;
    virtual void SetRingOpacity(double opacity) = 0;
    virtual double RingOpacity() const = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual std::string StatusText() const = 0;
    virtual void SetStatusVisible(bool visible) = 0;
    virtual bool IsStatusVisible() const = 0;
    virtual void SetProgressText(const std::string& text) = 0;
    virtual std::string ProgressText() const = 0;
    virtual void SetProgressVisible(bool visible) = 0;
    virtual bool IsProgressVisible() const = 0;
    virtual void SetErrorText(const std::string& text) = 0;
    virtual void SetErrorVisible(bool visible) = 0;
    virtual bool IsErrorVisible() const = 0;

    // --- the palette
    // Background of the window's content and of the loading panel.
    virtual void SetBackgroundColor(Argb color) = 0;
    virtual void SetLogoColor(Argb color) = 0;
    virtual void SetRingColor(Argb color) = 0;
    // Foreground of the status, progress and error lines.
    virtual void SetTextColor(Argb color) = 0;
    // Foreground of the title bar's buttons (minimise, close).
    virtual void SetCaptionButtonColor(Argb color) = 0;

    // --- the web view under the loading panel
    // Creates the browser in `environment`; a second call returns the same view. Throws
    // WebViewError when the browser cannot be created.
    virtual IWebView& CreateWebView(const WebViewEnvironment& environment) = 0;
    // The browser once created, else null.
    virtual IWebView* WebView() = 0;
};

// A new hidden window; needs the UI loop (MakeUiLoop) first.
std::unique_ptr<IMainWindowView> MakeMainWindowView();

}  // namespace platform
