/*
 * Reports whether the desktop uses a dark or light theme and calls back when that may have
 * changed. MakeSystemTheme starts GTK before the object looks up the default settings. Change
 * signals carry no theme; they run the stored handler, and Current reads the settings afresh on
 * each call.
 */
#include "platform/desktop/system_theme.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/desktop/ui_loop.h"
#include "platform/linux/desktop/gtk_session.h"

namespace platform {
namespace {

bool NamesDarkTheme(const char* themeName) {
    if (themeName == nullptr) return false;
    std::string name(themeName);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 become where char is signed.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name.find("dark") != std::string::npos;
}

// The desktop's theme as GTK's settings carry it: a dark variant asked for, or a theme whose
// name says it is dark ("Adwaita-dark", "Breeze-Dark" ...).
class GtkSystemTheme final : public ISystemTheme {
public:
    GtkSystemTheme() : settings_(gtk_settings_get_default()) {
        if (settings_ == nullptr) throw UiUnavailableError("no desktop settings");
        // The default settings object is only borrowed from GTK, so a reference of our own keeps
        // it valid until the handlers are disconnected.
        g_object_ref(settings_);
        for (const char* signal :
             {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
            handlerIds_.push_back(g_signal_connect(settings_, signal, G_CALLBACK(&OnNotify), this));
        }
    }

    ~GtkSystemTheme() override {
        // The handlers carry a raw pointer to this object and the settings may outlive it, so they
        // go first.
        for (gulong id : handlerIds_) g_signal_handler_disconnect(settings_, id);
        g_object_unref(settings_);
    }

    Theme Current() override {
        gboolean preferDark = FALSE;
        gchar* themeName = nullptr;
        g_object_get(settings_, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                     &themeName, nullptr);
        bool dark = preferDark || NamesDarkTheme(themeName);
        // g_object_get hands out a copy of the string, which is released only after NamesDarkTheme
        // has read it.
        g_free(themeName);
        return dark ? Theme::Dark : Theme::Light;
    }

    void SetChangedHandler(std::function<void()> changed) override {
        changed_ = std::move(changed);
    }

private:
    static void OnNotify(GObject*, GParamSpec*, gpointer self) {
        auto* theme = static_cast<GtkSystemTheme*>(self);
        if (theme->changed_) theme->changed_();
    }

    GtkSettings* settings_;
    std::vector<gulong> handlerIds_;
    std::function<void()> changed_;
};

}  // namespace

std::unique_ptr<ISystemTheme> MakeSystemTheme() {
    linux_gtk::StartGtk();
    return std::make_unique<GtkSystemTheme>();
}

}  // namespace platform
