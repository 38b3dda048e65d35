/*
 * Embeds a WebKitGTK browser view in a GTK container and exposes it as an IWebView. The
 * constructor builds the profile storage, the context, the two halves of the page channel and the
 * view, in that order, because each is passed to a later one. WebKit's signals arrive in static
 * functions that receive the object as their data pointer, consult the stored settings and call
 * the registered handlers. Asynchronous calls carry a Pending record instead, so a result that
 * arrives after destruction is released without calling back. A navigation's failure name is
 * collected across several signals and reported once, when the load finishes.
 */
#include "platform/linux/desktop/webkit_web_view.h"

#include <webkit2/webkit2.h>

#include "platform/files/paths.h"
#include "platform/linux/desktop/web_error_status.h"
#include "platform/linux/desktop/web_page_channel.h"

namespace platform::linux_web {
namespace {

GdkRGBA ToRgba(Argb color) {
    // GDK wants each channel from 0 to 1, so a byte of 255 becomes 1.0 and 51 becomes 0.2.
    return GdkRGBA{color.R() / 255.0, color.G() / 255.0, color.B() / 255.0, color.A() / 255.0};
}

// Takes ownership of the error: the message is copied before the error is freed, and the caller
// must not use the pointer again. Null is accepted and gives a general message. The exception is
// returned rather than thrown, because the callers are callbacks running inside GLib's C frames.
std::exception_ptr ErrorOf(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown failure";
    if (error != nullptr) g_error_free(error);
    return std::make_exception_ptr(WebViewError(message));
}

Cookie FromSoup(SoupCookie* soup) {
    Cookie cookie;
    cookie.Name = soup_cookie_get_name(soup);
    cookie.Value = soup_cookie_get_value(soup);
    cookie.Domain = soup_cookie_get_domain(soup);
    cookie.Path = soup_cookie_get_path(soup);
    // A session cookie has no expiry date, and Expires then stays unset. ToSoup follows the same
    // rule in the other direction, so a session cookie stays one on a round trip.
    if (GDateTime* expires = soup_cookie_get_expires(soup)) {
        cookie.Expires = std::chrono::system_clock::time_point(
            std::chrono::seconds(g_date_time_to_unix(expires)));
    }
    cookie.IsHttpOnly = soup_cookie_get_http_only(soup);
    cookie.IsSecure = soup_cookie_get_secure(soup);
    switch (soup_cookie_get_same_site_policy(soup)) {
        case SOUP_SAME_SITE_POLICY_NONE:
            cookie.SameSite = CookieSameSite::None;
            break;
        case SOUP_SAME_SITE_POLICY_STRICT:
            cookie.SameSite = CookieSameSite::Strict;
            break;
        default:
            cookie.SameSite = CookieSameSite::Lax;
            break;
    }
    return cookie;
}

SoupCookie* ToSoup(const Cookie& cookie) {
    // A maximum age of -1 creates a session cookie; a stored expiry date then replaces that below.
    // Zero would instead create a cookie that has already expired.
    SoupCookie* soup = soup_cookie_new(cookie.Name.c_str(), cookie.Value.c_str(),
                                       cookie.Domain.c_str(), cookie.Path.c_str(), -1);
    if (cookie.Expires) {
        // Soup's date is built from whole seconds, so fractions are cut off: an expiry 1.9 seconds
        // after the epoch becomes 1.
        auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(cookie.Expires->time_since_epoch())
                .count();
        GDateTime* expires = g_date_time_new_from_unix_utc(seconds);
        soup_cookie_set_expires(soup, expires);
        g_date_time_unref(expires);
    }
    soup_cookie_set_http_only(soup, cookie.IsHttpOnly);
    soup_cookie_set_secure(soup, cookie.IsSecure);
    soup_cookie_set_same_site_policy(
        soup, cookie.SameSite == CookieSameSite::None     ? SOUP_SAME_SITE_POLICY_NONE
              : cookie.SameSite == CookieSameSite::Strict ? SOUP_SAME_SITE_POLICY_STRICT
                                                          : SOUP_SAME_SITE_POLICY_LAX);
    return soup;
}

// A completion that must not reach a view that is gone.
template <class Callback>
struct Pending {
    // Watches the view's alive_ token without keeping it. Once the destructor resets the token
    // this reads as expired, and the callback must neither call Done nor touch the view. The
    // record itself is owned by the running operation, and its callback deletes it.
    std::weak_ptr<int> Alive;
    Callback Done;
};

// WebKitGTK equivalents of the browser settings:
//   dev tools        -> developer extras
//   swipe navigation -> back-forward navigation gestures
//   context menus    -> the context-menu signal answered without a menu
//   script dialogs   -> the script-dialog signal answered without a dialog
//   error page       -> the load-failed signal answered without an error page
//   web messages     -> the page channel passes messages only while on
// Without a counterpart (WebKitGTK has no such feature, so there is nothing to switch):
// general autofill, reputation checking, status bar, zoom control and browser accelerator
// keys (WebKitGTK has no zoom, reload, find or print keys of its own), pinch zoom (touch-screen
// pinch cannot be switched off), and non-client regions (no page-marked drag areas).
class WebKitView final : public IWebView {
public:
    WebKitView(const WebViewEnvironment& environment, GtkContainer* parent) {
        // The folder is made and judged here; WebKit then opens its files in it by path.
        try {
            CreatePrivateFolders(environment.DataRoot, environment.UserDataFolder);
        } catch (const PathError& error) {
            // Thrown before any WebKit object exists. The destructor does not run for a
            // constructor that throws, so a throw further down would leave the objects made so far
            // unreleased.
            throw WebViewError("cannot create the browser profile folder " +
                               environment.UserDataFolder.string() + ": " + error.what());
        }
        std::string data = environment.UserDataFolder.string();
        std::string cache = (environment.UserDataFolder / "Cache").string();
        dataManager_ = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        webkit_website_data_manager_set_itp_enabled(dataManager_, environment.TrackingPrevention);
        G_GNUC_END_IGNORE_DEPRECATIONS
        std::string cookies = (environment.UserDataFolder / "cookies.sqlite").string();
        // Without this call WebKit keeps cookies in memory only, and a login would not outlast the
        // process. It is made before the view exists, so the first page load already uses the
        // stored cookies.
        webkit_cookie_manager_set_persistent_storage(
            webkit_website_data_manager_get_cookie_manager(dataManager_), cookies.c_str(),
            WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
        context_ = webkit_web_context_new_with_website_data_manager(dataManager_);

        content_ = webkit_user_content_manager_new();
        // The handler name is the signal's detail, and it must match the name the channel script
        // posts to under window.webkit.messageHandlers. Connecting before registering leaves no
        // moment in which a message could arrive with nobody listening.
        g_signal_connect(content_,
                         (std::string("script-message-received::") + kMessageHandler).c_str(),
                         G_CALLBACK(&OnScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler_in_world(
            content_, kMessageHandler, kChannelWorld);
        // Both scripts are injected at document start, ahead of the page's own scripts, so a page
        // can use window.chrome.webview from its first line. This one names no world and so runs
        // in the page's; the other gets the channel world.
        WebKitUserScript* pageScript =
            webkit_user_script_new(kPageWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        WebKitUserScript* channelScript = webkit_user_script_new_for_world(
            kChannelWorldScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kChannelWorld, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, pageScript);
        webkit_user_content_manager_add_script(content_, channelScript);
        // The content manager holds its own references to the scripts, so ours can go.
        webkit_user_script_unref(pageScript);
        webkit_user_script_unref(channelScript);

        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", content_, nullptr));
        // A new widget has a floating reference, which the container would otherwise claim as its
        // own. Sinking it first makes the reference ours, so view_ stays valid even if the parent
        // removes or destroys the widget before this object is gone.
        g_object_ref_sink(view_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&OnLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&OnLoadFailed), this);
        g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&OnTlsFailed), this);
        g_signal_connect(view_, "create", G_CALLBACK(&OnCreate), this);
        g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&OnProcessTerminated), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(&OnContextMenu), this);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(&OnScriptDialog), this);

        gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
        gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);
        gtk_container_add(parent, GTK_WIDGET(view_));
        gtk_widget_show(GTK_WIDGET(view_));
    }

    ~WebKitView() override {
        // The order matters. Signals are cut first, because destroying the widget can emit some
        // and their handlers would reach a half-destroyed object. Resetting the token then
        // silences operations still in flight. Only after that are the widget destroyed and our
        // references released.
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(content_, this);
        alive_.reset();
        gtk_widget_destroy(GTK_WIDGET(view_));
        g_object_unref(view_);
        g_object_unref(content_);
        g_object_unref(context_);
        g_object_unref(dataManager_);
    }

    void ClearDiskCacheAndServiceWorkers(WebViewDone done) override {
        // The record is released to a C callback as a raw pointer, and the callback puts it
        // straight into a unique_ptr, so every return path there deletes it. The time span of 0
        // passed below means data of any age is cleared.
        auto* pending = new Pending<WebViewDone>{alive_, std::move(done)};
        webkit_website_data_manager_clear(
            dataManager_,
            static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                                WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS),
            0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending<WebViewDone>> pending(
                    static_cast<Pending<WebViewDone>*>(data));
                GError* error = nullptr;
                bool cleared = webkit_website_data_manager_clear_finish(
                    WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
                // The finish call above has to run even when nobody wants the result, since it
                // hands over the error that is freed here. An empty completion is treated like a
                // view that is gone.
                if (pending->Alive.expired() || !pending->Done) {
                    if (error != nullptr) g_error_free(error);
                    return;
                }
                pending->Done(cleared ? nullptr : ErrorOf(error));
            },
            pending);
    }

    void ApplySettings(const BrowserSettings& settings) override {
        // Only developer extras and swipe gestures are WebKit settings. Menus, dialogs, the error
        // page and web messages are decided in the signal handlers and PostJson, which read this
        // copy each time, so a change applies from the next event on.
        settings_ = settings;
        WebKitSettings* webkitSettings = webkit_web_view_get_settings(view_);
        webkit_settings_set_enable_developer_extras(webkitSettings, settings.AreDevToolsEnabled);
        webkit_settings_set_enable_back_forward_navigation_gestures(
            webkitSettings, settings.IsSwipeNavigationEnabled);
    }

    void SetDefaultBackgroundColor(Argb color) override {
        GdkRGBA rgba = ToRgba(color);
        webkit_web_view_set_background_color(view_, &rgba);
    }

    void Navigate(const std::string& url) override { webkit_web_view_load_uri(view_, url.c_str()); }

    std::string Source() const override {
        // WebKit returns null until something has been loaded, and building a std::string from
        // null is undefined.
        const char* uri = webkit_web_view_get_uri(view_);
        return uri != nullptr ? uri : "";
    }

    void PostJson(std::string_view json, std::string_view targetOrigin) override {
        if (!settings_.IsWebMessageEnabled) return;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        // A string_view need not end in a zero byte, so the text is copied by length into a
        // terminated string, which the variant then owns and frees.
        g_variant_dict_insert_value(&arguments, "json",
                                    g_variant_new_take_string(g_strndup(json.data(), json.size())));
        g_variant_dict_insert_value(
            &arguments, "origin",
            g_variant_new_take_string(g_strndup(targetOrigin.data(), targetOrigin.size())));
        // The script compares the origin inside the document that is current when it runs. If the
        // view has moved to another site meanwhile, it returns false and the message is dropped.
        // The callback only releases the result, so neither that nor a script error is reported,
        // and it needs no Pending record because it never touches the view.
        webkit_web_view_call_async_javascript_function(
            view_, kDeliverFunction, -1, g_variant_dict_end(&arguments), kChannelWorld, nullptr,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(source), result, &error);
                if (value != nullptr) g_object_unref(value);
                if (error != nullptr) g_error_free(error);
            },
            nullptr);
    }

    void SetWebMessageHandler(std::function<void(const WebMessage&)> received) override {
        messageReceived_ = std::move(received);
    }
    void SetNavigationCompletedHandler(
        std::function<void(const NavigationResult&)> completed) override {
        navigationCompleted_ = std::move(completed);
    }
    void SetNewWindowHandler(std::function<void(const std::string& url)> requested) override {
        newWindowRequested_ = std::move(requested);
    }
    void SetProcessFailedHandler(std::function<void(const ProcessFailure&)> failed) override {
        processFailed_ = std::move(failed);
    }

    void GetCookies(const std::string& url, CookiesDone done) override {
        auto* pending = new Pending<CookiesDone>{alive_, std::move(done)};
        webkit_cookie_manager_get_cookies(
            webkit_website_data_manager_get_cookie_manager(dataManager_), url.c_str(), nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending<CookiesDone>> pending(
                    static_cast<Pending<CookiesDone>*>(data));
                GError* error = nullptr;
                GList* list = webkit_cookie_manager_get_cookies_finish(
                    WEBKIT_COOKIE_MANAGER(source), result, &error);
                std::vector<Cookie> cookies;
                // Cookies are copied out before the list and its elements are freed. On failure
                // the list is null, so the loop does nothing and the completion gets an empty
                // vector with the error.
                for (GList* item = list; item != nullptr; item = item->next) {
                    cookies.push_back(FromSoup(static_cast<SoupCookie*>(item->data)));
                }
                g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                if (pending->Alive.expired() || !pending->Done) {
                    if (error != nullptr) g_error_free(error);
                    return;
                }
                if (error != nullptr) {
                    pending->Done({}, ErrorOf(error));
                } else {
                    pending->Done(std::move(cookies), nullptr);
                }
            },
            pending);
    }

    void AddOrUpdateCookie(const Cookie& cookie, WebViewDone done) override {
        auto* pending = new Pending<WebViewDone>{alive_, std::move(done)};
        SoupCookie* soup = ToSoup(cookie);
        webkit_cookie_manager_add_cookie(
            webkit_website_data_manager_get_cookie_manager(dataManager_), soup, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending<WebViewDone>> pending(
                    static_cast<Pending<WebViewDone>*>(data));
                GError* error = nullptr;
                bool added = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                     result, &error);
                if (pending->Alive.expired() || !pending->Done) {
                    if (error != nullptr) g_error_free(error);
                    return;
                }
                pending->Done(added ? nullptr : ErrorOf(error));
            },
            pending);
        // The call does not take ownership of the cookie, so it is freed here without waiting for
        // the callback.
        soup_cookie_free(soup);
    }

private:
    static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
        auto* view = static_cast<WebKitView*>(self);
        if (!view->settings_.IsWebMessageEnabled || !view->messageReceived_) return;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!jsc_value_is_object(value)) return;
        JSCValue* url = jsc_value_object_get_property(value, "url");
        JSCValue* json = jsc_value_object_get_property(value, "json");
        WebMessage message;
        // Both properties must be strings. A missing one reads as undefined, and converting that
        // would yield the text "undefined" as if it were an address or a message, so such a
        // message is dropped.
        bool valid = jsc_value_is_string(url) && jsc_value_is_string(json);
        if (valid) {
            gchar* urlText = jsc_value_to_string(url);
            gchar* jsonText = jsc_value_to_string(json);
            message.SourceUrl = urlText;
            message.Json = jsonText;
            g_free(urlText);
            g_free(jsonText);
        }
        g_object_unref(url);
        g_object_unref(json);
        if (valid) view->messageReceived_(message);
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* view = static_cast<WebKitView*>(self);
        if (event == WEBKIT_LOAD_STARTED) {
            // A failure left by an earlier load must not be blamed on this one.
            view->failureStatus_.clear();
        } else if (event == WEBKIT_LOAD_FINISHED && view->navigationCompleted_) {
            // WebKit also sends the finished event after a failed load, so success is judged by
            // the name alone. A 404 page raises no load error: the name is empty here, the HTTP
            // status turns it into "Unknown", and the result is a failure. A 200 leaves it empty
            // and counts as success.
            if (view->failureStatus_.empty()) view->failureStatus_ = view->PageHttpErrorStatus();
            NavigationResult result{view->failureStatus_.empty(), view->failureStatus_};
            // Cleared before the handler is called, because the handler may start another
            // navigation; the result holds its own copy of the name.
            view->failureStatus_.clear();
            view->navigationCompleted_(result);
        }
    }

    // The failure name for a page whose HTTP answer was an error status; empty otherwise.
    std::string PageHttpErrorStatus() const {
        // Either pointer can be null, for example when nothing was loaded or no response came, and
        // that counts as no HTTP error.
        WebKitWebResource* page = webkit_web_view_get_main_resource(view_);
        WebKitURIResponse* response =
            page != nullptr ? webkit_web_resource_get_response(page) : nullptr;
        return response != nullptr
                   ? HttpErrorStatusName(webkit_uri_response_get_status_code(response))
                   : std::string();
    }

    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                 gpointer self) {
        auto* view = static_cast<WebKitView*>(self);
        // For a certificate failure OnTlsFailed has already stored the precise name, such as
        // "CertificateExpired". Overwriting it would leave only the general "CertificateIsInvalid"
        // that WebErrorStatusName gives for TLS errors.
        if (view->failureStatus_.empty()) view->failureStatus_ = WebErrorStatusName(error);
        // Returning true tells WebKit the failure is handled, which suppresses its own error page.
        return !view->settings_.IsBuiltInErrorPageEnabled;
    }

    static gboolean OnTlsFailed(WebKitWebView*, gchar*, GTlsCertificate*,
                                GTlsCertificateFlags errors, gpointer self) {
        static_cast<WebKitView*>(self)->failureStatus_ = CertificateErrorStatusName(errors);
        return FALSE;  // the load then fails as any other
    }

    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
        auto* view = static_cast<WebKitView*>(self);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
        // The request is passed on as an address only, and the handler decides what to do with it;
        // a request without one arrives as an empty string.
        if (view->newWindowRequested_) view->newWindowRequested_(uri != nullptr ? uri : "");
        return nullptr;  // no second browser window
    }

    static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                    gpointer self) {
        auto* view = static_cast<WebKitView*>(self);
        if (!view->processFailed_) return;
        // These values stand when WebKit gives a reason the switch does not list, so the handler
        // is told about the failure in any case.
        ProcessFailure failure{"RenderProcessExited", "Unexpected", 0};
        switch (reason) {
            case WEBKIT_WEB_PROCESS_CRASHED:
                failure.Reason = "Crashed";
                break;
            case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
                failure.Reason = "OutOfMemory";
                break;
            case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
                failure.Reason = "Terminated";
                break;
        }
        view->processFailed_(failure);
    }

    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self) {
        // True means handled, so WebKit shows no menu; the setting is therefore negated, and the
        // script dialog below works the same way.
        return !static_cast<WebKitView*>(self)->settings_.AreDefaultContextMenusEnabled;
    }

    static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer self) {
        return !static_cast<WebKitView*>(self)->settings_.AreDefaultScriptDialogsEnabled;
    }

    // Only the lifetime of this token matters, never its value. It must stay the sole lasting
    // shared_ptr, or Pending records would not see it expire.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    WebKitWebsiteDataManager* dataManager_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // Until ApplySettings is called, the defaults of BrowserSettings govern the handlers.
    BrowserSettings settings_;
    // The failure name of the load in progress, empty while nothing has gone wrong.
    std::string failureStatus_;
    std::function<void(const WebMessage&)> messageReceived_;
    std::function<void(const NavigationResult&)> navigationCompleted_;
    std::function<void(const std::string&)> newWindowRequested_;
    std::function<void(const ProcessFailure&)> processFailed_;
};

}  // namespace

// GTK has to be running already, since the parent is a live container. The view can throw
// WebViewError when its profile folder cannot be made.
std::unique_ptr<IWebView> MakeWebKitView(const WebViewEnvironment& environment,
                                         GtkContainer* parent) {
    return std::make_unique<WebKitView>(environment, parent);
}

}  // namespace platform::linux_web
