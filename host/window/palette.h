#pragma once
// The window's two colour sets. The constructor applies the set of the `darkMode` setting; the
// web bridge applies the page's set on a theme message.
#include "platform/desktop/color.h"
#include "platform/desktop/main_window_view.h"
#include "platform/desktop/web_view.h"

namespace host {

struct Palette {
    platform::Argb Background;         // the window's content and the loading panel
    platform::Argb Logo;               // the logo's shapes
    platform::Argb Ring;               // the activity ring
    platform::Argb Text;               // the status, progress and error lines
    platform::Argb CaptionButtons;     // the title bar's buttons
    platform::Argb WebViewBackground;  // the web view's default background
};

inline constexpr Palette kDarkPalette{{0xFF2C2D32u}, {0xFFFAF6F0u}, {0xFFFAF6F0u},
                                      {0xFFFAF6F0u}, {0xFFFAF6F0u}, {0xFF2C2D32u}};
inline constexpr Palette kLightPalette{{0xFFFAF6F0u}, {0xFF612718u}, {0xFF612718u},
                                       {0xFF612718u}, {0xFF612718u}, {0xFFFAF6F0u}};

inline const Palette& PaletteFor(bool dark) {
    return dark ? kDarkPalette : kLightPalette;
}

// Applies the rows in their order; the web view's row only when a web view is given.
void ApplyPalette(const Palette& palette, platform::IMainWindowView& view,
                  platform::IWebView* webView);

}  // namespace host
