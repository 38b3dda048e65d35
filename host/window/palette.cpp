/*
 * Passes a palette's colours to the window's view; with no web view yet, that background is
 * skipped here and set later by MainWindow::ConfigureWebView.
 */
#include "host/window/palette.h"

namespace host {

void ApplyPalette(const Palette& palette, platform::IMainWindowView& view,
                  platform::IWebView* webView) {
    view.SetBackgroundColor(palette.Background);
    view.SetLogoColor(palette.Logo);
    view.SetRingColor(palette.Ring);
    view.SetTextColor(palette.Text);
    view.SetCaptionButtonColor(palette.CaptionButtons);
    if (webView != nullptr) webView->SetDefaultBackgroundColor(palette.WebViewBackground);
}

}  // namespace host
