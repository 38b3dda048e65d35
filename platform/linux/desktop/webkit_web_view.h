#pragma once
// The web view port over WebKitGTK.
#include <gtk/gtk.h>

#include <memory>

#include "platform/desktop/web_view.h"

namespace platform::linux_web {

// A browser in `environment`, added to `parent` and shown. Throws WebViewError when the
// profile folder cannot be made or is not this user's own.
std::unique_ptr<IWebView> MakeWebKitView(const WebViewEnvironment& environment,
                                         GtkContainer* parent);

}  // namespace platform::linux_web
