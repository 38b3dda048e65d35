/*
 * Shows a tray icon with a menu, and turns a desktop's click on the icon into a call of the click
 * handler. Indicator calls and handlers belong to the UI thread, while the click arrives on the
 * bus's thread. ClickState joins the two: the bus filter compares its object path, answers the
 * call and queues an idle callback that runs the handler. After Remove the object remains usable,
 * but its icon and menu methods no longer change anything.
 */
#include "platform/desktop/tray_icon.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cctype>

#include "platform/linux/desktop/gtk_session.h"

namespace platform {
namespace {

// Where the indicator library puts an icon's status-notifier object on the session bus.
std::string ItemObjectPath(const std::string& id) {
    // Each byte that is not a letter or digit becomes an underscore: "my-app.tray" gives
    // "/org/ayatana/NotificationItem/my_app_tray". The result has to equal the library's own path,
    // since OnBusMessage ignores calls to any other.
    std::string clean = id;
    std::replace_if(
        clean.begin(), clean.end(), [](unsigned char c) { return !std::isalnum(c); }, '_');
    return "/org/ayatana/NotificationItem/" + clean;
}

// A status-notifier icon through libayatana-appindicator. The library offers no click on the
// icon itself: a desktop that sends the status-notifier "Activate" call for a click gets it
// answered here, from a filter on the session bus, before the library would reject it.
class AppIndicatorTrayIcon final : public ITrayIcon {
public:
    explicit AppIndicatorTrayIcon(const std::string& id)
        : indicator_(app_indicator_new(id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS)),
          clickState_(std::make_shared<ClickState>()) {
        // Written before the filter is installed and not changed afterwards, so the bus thread can
        // read it without a lock.
        clickState_->ObjectPath = ItemObjectPath(id);
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        // The indicator cannot go on the bus without a menu.
        SetMenu({});
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Without a session bus the object still works, but no click reaches the handler.
        if (bus_ != nullptr) {
            // The filter owns a shared_ptr of its own, because a call may still be running on the
            // bus thread while this object is being destroyed.
            filterId_ = g_dbus_connection_add_filter(
                bus_, &OnBusMessage, new std::shared_ptr<ClickState>(clickState_),
                [](gpointer data) { delete static_cast<std::shared_ptr<ClickState>*>(data); });
        }
    }

    ~AppIndicatorTrayIcon() override {
        Remove();
        if (bus_ != nullptr) {
            g_dbus_connection_remove_filter(bus_, filterId_);
            g_object_unref(bus_);
        }
    }

    void SetIcon(const std::filesystem::path& iconFile) override {
        if (indicator_ == nullptr) return;
        std::string name;
        // Another process may load the icon, and a relative path would mean something else in its
        // working directory.
        if (!iconFile.empty()) name = std::filesystem::absolute(iconFile).string();
        app_indicator_set_icon_full(indicator_, name.c_str(), title_.c_str());
    }

    void SetTooltip(const std::string& text) override {
        title_ = text;
        if (indicator_ != nullptr) app_indicator_set_title(indicator_, text.c_str());
    }

    void SetVisible(bool visible) override {
        if (indicator_ == nullptr) return;
        app_indicator_set_status(
            indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    }

    void SetClickHandler(std::function<void()> clicked) override {
        clickState_->Clicked = std::move(clicked);
    }

    void SetMenu(std::vector<TrayMenuItem> items) override {
        if (indicator_ == nullptr) return;
        GtkWidget* menu = gtk_menu_new();
        for (TrayMenuItem& item : items) {
            GtkWidget* menuItem = gtk_menu_item_new_with_label(item.Text.c_str());
            // The action lives on the heap and belongs to the signal connection, whose destroy
            // callback deletes it when the menu item goes away.
            auto* action = new std::function<void()>(std::move(item.Action));
            g_signal_connect_data(
                menuItem, "activate", G_CALLBACK(&OnItemActivated), action,
                [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                GConnectFlags{});
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItem);
        }
        gtk_widget_show_all(menu);
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
    }

    void Remove() override {
        if (indicator_ == nullptr) return;
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        indicator_ = nullptr;
        // A click may already be queued on the main loop; it shares this state, finds no handler
        // and does nothing.
        clickState_->Clicked = nullptr;
    }

private:
    struct ClickState {
        std::string ObjectPath;
        std::function<void()> Clicked;  // used on the UI thread only
    };

    static void OnItemActivated(GtkMenuItem*, gpointer action) {
        auto& run = *static_cast<std::function<void()>*>(action);
        if (run) run();
    }

    // Runs on the bus's own thread: answers the click call and hands the click to the UI
    // thread.
    static GDBusMessage* OnBusMessage(GDBusConnection* connection, GDBusMessage* message,
                                      gboolean incoming, gpointer data) {
        const auto& state = *static_cast<std::shared_ptr<ClickState>*>(data);
        // Everything except an incoming Activate call for this icon's path is returned as it came,
        // so the library and other users of the connection still receive it. A missing path is
        // compared as empty text.
        if (!incoming ||
            g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
            g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0 ||
            g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0 ||
            state->ObjectPath !=
                (g_dbus_message_get_path(message) ? g_dbus_message_get_path(message) : "")) {
            return message;
        }
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        // The reply goes out before the handler runs, so the caller does not wait for the UI
        // thread.
        g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                       nullptr);
        g_object_unref(reply);
        // The filter owns the message it is given. Returning null below ends its delivery, so the
        // reference must be released here.
        g_object_unref(message);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer keep) -> gboolean {
                auto& clickState = *static_cast<std::shared_ptr<ClickState>*>(keep);
                if (clickState->Clicked) clickState->Clicked();
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<ClickState>(state),
            [](gpointer keep) { delete static_cast<std::shared_ptr<ClickState>*>(keep); });
        return nullptr;
    }

    AppIndicator* indicator_;
    std::shared_ptr<ClickState> clickState_;
    std::string title_;
    GDBusConnection* bus_ = nullptr;
    guint filterId_ = 0;
};

}  // namespace

std::unique_ptr<ITrayIcon> MakeTrayIcon(const std::string& id) {
    linux_gtk::StartGtk();
    return std::make_unique<AppIndicatorTrayIcon>(id);
}

}  // namespace platform
