/*
 * Plays the desktop's tray over the real session bus and checks what an icon publishes there and
 * how it reacts to clicks. The icon registers with the fake watcher, which stores the caller's bus
 * name and object path; the later property reads, menu reads and clicks are addressed to that
 * pair. Both ends live in one process and share one loop, so each request is sent asynchronously
 * while the loop is pumped. The watcher has to exist before the icon is shown, and nothing can be
 * asked of the icon before it has registered.
 */
#include "platform/desktop/tray_icon.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/desktop_session.h"

namespace platform {
namespace {

// The desktop's side of the notification area: a status-notifier watcher on the session bus
// that icons register with, and a host that reads an icon's properties and menu and clicks.
class NotificationArea {
public:
    // The object is registered before the name is requested, so a client that sees the name appear
    // finds the object behind it already answering. Passing `this` as user data is what lets the
    // static OnMethodCall reach the instance.
    NotificationArea() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {&OnMethodCall, &OnGetProperty, nullptr, {}};
        registration_ = g_dbus_connection_register_object(
            bus_, "/StatusNotifierWatcher", info->interfaces[0], &vtable, this, nullptr, nullptr);
        // The registration holds its own reference to the interface description, so the parsed
        // tree can be released here.
        g_dbus_node_info_unref(info);
        ownerId_ = g_bus_own_name_on_connection(bus_, "org.kde.StatusNotifierWatcher",
                                                G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                                nullptr, nullptr);
    }

    // Undoes the constructor in an order that keeps `this` reachable only while it is valid: the
    // name and the object go first, and the connection they hang on is released last.
    ~NotificationArea() {
        g_bus_unown_name(ownerId_);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_object_unref(bus_);
    }

    // Turns true once OnMethodCall has stored a sender, which needs the loop to run, so tests pump
    // until it holds.
    bool HasItem() const { return !itemService_.empty(); }

    // Reads one property of the registered icon as text. A failed call gives "<no reply>" and a
    // value that is neither a string nor an object path gives "", so a failed comparison shows
    // which of the two happened.
    std::string Property(const char* name) {
        GVariant* reply = Call(itemService_, itemPath_, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (reply == nullptr) return "<no reply>";
        GVariant* value = nullptr;
        // Unpacking "(v)" hands out a new reference to the inner value, so the value and the reply
        // are each released below.
        g_variant_get(reply, "(v)", &value);
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                   g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(value, nullptr)
                               : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // The visible items of the icon's menu: their ids and labels.
    std::vector<std::pair<int, std::string>> MenuItems() {
        std::vector<std::pair<int, std::string>> items;
        const char* properties[] = {nullptr};
        // Parent 0 is the menu's root, depth -1 asks for the whole tree, and an empty list of
        // names asks for all properties. The menu's object path is itself read from the icon's
        // "Menu" property, so this makes two calls.
        GVariant* reply = Call(itemService_, Property("Menu"), "com.canonical.dbusmenu",
                               "GetLayout", g_variant_new("(ii^as)", 0, -1, properties));
        if (reply == nullptr) return items;
        guint revision = 0;
        GVariant* layout = nullptr;
        g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
        // A layout node is a triple of id, properties and children, so index 2 holds the children.
        // Each child is boxed in a variant and has to be unwrapped before its own id and
        // properties can be read.
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint id = 0;
            g_variant_get_child(child, 0, "i", &id);
            GVariant* props = g_variant_get_child_value(child, 1);
            const char* label = nullptr;
            // An item counts as visible unless it says otherwise: the lookup leaves this TRUE when
            // the property is absent. Items without a label are left out of the result as well.
            gboolean visible = TRUE;
            g_variant_lookup(props, "visible", "b", &visible);
            // "&s" borrows the text from props, so it is copied into the vector before props is
            // released.
            if (g_variant_lookup(props, "label", "&s", &label) && visible) {
                items.emplace_back(id, label);
            }
            g_variant_unref(props);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return items;
    }

    // Takes an id that MenuItems returned. The reply says only that the event was delivered, so
    // tests wait for the menu entry's handler separately.
    void ClickMenuItem(int id) {
        GVariant* reply = Call(itemService_, Property("Menu"), "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        if (reply != nullptr) g_variant_unref(reply);
    }

    void ClickIcon() {
        GVariant* reply = Call(itemService_, itemPath_, "org.kde.StatusNotifierItem", "Activate",
                               g_variant_new("(ii)", 10, 10));
        if (reply != nullptr) g_variant_unref(reply);
    }

private:
    // The names here have to agree with the strings compared in OnMethodCall and OnGetProperty,
    // since GDBus checks incoming calls against this description before passing them on.
    static constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  </interface></node>)";

    // The call runs while the UI loop keeps serving the icon's side in this same process.
    GVariant* Call(const std::string& service, const std::string& path, const char* interface,
                   const char* method, GVariant* arguments) {
        // `done` is kept apart from `value` because a failed call also finishes, with a null
        // value. Waiting on the value alone would not notice an error or the 5000 ms timeout.
        struct Result {
            bool done = false;
            GVariant* value = nullptr;
        } result;
        g_dbus_connection_call(
            bus_, service.c_str(), path.c_str(), interface, method, arguments, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* async, gpointer data) {
                auto* out = static_cast<Result*>(data);
                out->value =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), async, nullptr);
                out->done = true;
            },
            &result);
        // A synchronous call would block the thread that has to produce the answer. The caller
        // owns the returned reference and has to release it when it is not null.
        test_support::DesktopSession::Get().PumpUntil([&] { return result.done; });
        return result.value;
    }

    // Remembers the caller's unique bus name as the service and the argument as the object path. A
    // later registration overwrites an earlier one, so the last icon to register is the one the
    // helpers talk to.
    static void OnMethodCall(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                             const gchar* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self) {
        auto* area = static_cast<NotificationArea*>(self);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const char* path = nullptr;
            g_variant_get(parameters, "(&s)", &path);
            area->itemService_ = sender;
            area->itemPath_ = path;
        }
        // A null result is sent as an empty reply, which fits both methods since neither declares
        // an output. Without it the caller would wait for its answer until it timed out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Tells the icon that a host is present. Any other name that reaches the end gets an empty
    // string list, which is the type declared for RegisteredStatusNotifierItems.
    static GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* name, GError**, gpointer) {
        if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(TRUE);
        if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
    }

    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    guint ownerId_ = 0;
    // The icon's address on the bus; both parts are empty until it registers.
    std::string itemService_;
    std::string itemPath_;
};

TEST(TrayIconTest, ShowsItsIconTooltipAndMenuAndReportsClicks) {
    auto& session = test_support::DesktopSession::Get();
    // Created ahead of the icon so that a watcher owns the well-known name by the time the icon
    // looks for one.
    NotificationArea area;
    auto tray = MakeTrayIcon("vorlix-lumo-test");
    std::vector<std::string> picked;
    int clicks = 0;
    tray->SetTooltip("Vorlix Lumo");
    tray->SetIcon("Assets/vorlum3traydark.ico");
    tray->SetClickHandler([&] { ++clicks; });
    tray->SetMenu({{"Open Vorlix Lumo", [&] { picked.push_back("open"); }},
                   {"Quit App", [&] { picked.push_back("quit"); }}});
    tray->SetVisible(true);

    ASSERT_TRUE(session.PumpUntil([&] { return area.HasItem(); }));
    EXPECT_EQ(area.Property("Title"), "Vorlix Lumo");
    EXPECT_EQ(area.Property("Status"), "Active");
    EXPECT_EQ(area.Property("IconName"),
              std::filesystem::absolute("Assets/vorlum3traydark.ico").string());

    std::vector<std::pair<int, std::string>> items;
    // The condition makes bus calls of its own, so the loop is pumped again inside this pump.
    // Repeating the read covers a menu that is published a little later than the icon.
    ASSERT_TRUE(session.PumpUntil([&] {
        items = area.MenuItems();
        return items.size() == 2;
    }));
    EXPECT_EQ(items[0].second, "Open Vorlix Lumo");
    EXPECT_EQ(items[1].second, "Quit App");
    area.ClickMenuItem(items[1].first);
    ASSERT_TRUE(session.PumpUntil([&] { return !picked.empty(); }));
    EXPECT_EQ(picked, std::vector<std::string>{"quit"});

    // A new menu replaces the old one as a whole.
    tray->SetMenu({{"Minimize To Tray", [&] { picked.push_back("minimize"); }},
                   {"Open Overlay", [&] { picked.push_back("overlay"); }},
                   {"Quit App", [&] { picked.push_back("quit"); }}});
    // The old menu had two items, so three items with the new first label cannot be a leftover of
    // it or a mixture of both.
    ASSERT_TRUE(session.PumpUntil([&] {
        items = area.MenuItems();
        return items.size() == 3 && items[0].second == "Minimize To Tray";
    }));
    EXPECT_EQ(items[1].second, "Open Overlay");
    // The id comes from the list just read, so nothing here relies on ids surviving a change of
    // menu.
    area.ClickMenuItem(items[1].first);
    ASSERT_TRUE(session.PumpUntil([&] { return picked.size() == 2; }));
    EXPECT_EQ(picked[1], "overlay");

    area.ClickIcon();
    ASSERT_TRUE(session.PumpUntil([&] { return clicks == 1; }));

    tray->SetVisible(false);
    session.PumpFor(std::chrono::milliseconds(50));
    // Hiding is a change of status: the icon's object still answers on the bus, otherwise this
    // would read "<no reply>".
    EXPECT_EQ(area.Property("Status"), "Passive");
}

}  // namespace
}  // namespace platform
