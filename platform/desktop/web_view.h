#pragma once
// Port: the browser control that shows the companion service's web application, and the
// channel between its page and the native side.
//
// The page sees the channel as `window.chrome.webview`: `postMessage(message)` sends the JSON
// text of `message` to the native side, and `addEventListener('message', handler)` receives what
// the native side posts, parsed, in `event.data`. Posted texts reach the page as data only;
// nothing of them is ever run as script.
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/color.h"

namespace platform {

// The browser could not be created or refused an operation.
class WebViewError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the browser keeps its profile and how it treats third parties.
struct WebViewEnvironment {
    // Cookies, storage, caches. It and the folders on the way from DataRoot are made when
    // missing, open to this user only, and must be this user's own (CreatePrivateFolders).
    std::filesystem::path UserDataFolder;
    bool TrackingPrevention = true;
    // The user's data folder that UserDataFolder lies in or below.
    std::filesystem::path DataRoot;
};

// What the browser lets the page and the user do. Defaults are the browser's own.
struct BrowserSettings {
    bool AreDevToolsEnabled = true;
    bool IsGeneralAutofillEnabled = true;
    bool IsPinchZoomEnabled = true;
    bool IsReputationCheckingRequired = true;
    bool IsStatusBarEnabled = true;
    bool IsSwipeNavigationEnabled = true;
    bool IsZoomControlEnabled = true;
    bool AreBrowserAcceleratorKeysEnabled = true;
    bool AreDefaultContextMenusEnabled = true;
    bool AreDefaultScriptDialogsEnabled = true;
    bool IsBuiltInErrorPageEnabled = true;
    bool IsNonClientRegionSupportEnabled = false;
    bool IsWebMessageEnabled = true;
};

// One message the page posted: its JSON text, and the address of the document that posted it
// as the browser knows it (the page cannot choose it).
struct WebMessage {
    std::string Json;
    std::string SourceUrl;
};

// The end of a navigation. A failure names its cause the way the service's other client names
// web errors: "CannotConnect", "HostNameNotResolved", "ConnectionAborted", "Timeout",
// "CertificateIsInvalid", "OperationCanceled", "Unknown" ...
struct NavigationResult {
    bool IsSuccess = false;
    std::string WebErrorStatus;  // empty on success
};

// The page's browser process ended unexpectedly. Kind and Reason use the same naming
// ("RenderProcessExited", "Crashed" ...); ExitCode is 0 when the browser does not tell it.
struct ProcessFailure {
    std::string Kind;
    std::string Reason;
    int ExitCode = 0;
};

enum class CookieSameSite { None, Lax, Strict };

struct Cookie {
    std::string Name;
    std::string Value;
    std::string Domain;
    std::string Path = "/";
    // Nothing for a cookie that ends with the session.
    std::optional<std::chrono::system_clock::time_point> Expires;
    bool IsHttpOnly = false;
    bool IsSecure = false;
    CookieSameSite SameSite = CookieSameSite::Lax;
};

// Completion callbacks run on the UI thread; `error` is null on success and otherwise holds a
// WebViewError.
using WebViewDone = std::function<void(std::exception_ptr error)>;
using CookiesDone = std::function<void(std::vector<Cookie> cookies, std::exception_ptr error)>;

class IWebView {
public:
    virtual ~IWebView() = default;

    // Clears the profile's disk cache and service-worker registrations (cookies, storage and
    // history stay).
    virtual void ClearDiskCacheAndServiceWorkers(WebViewDone done) = 0;

    virtual void ApplySettings(const BrowserSettings& settings) = 0;

    // The colour shown where the page draws nothing (before the first paint, for example).
    virtual void SetDefaultBackgroundColor(Argb color) = 0;

    virtual void Navigate(const std::string& url) = 0;

    // The address of the document shown (or being loaded), empty before the first navigation.
    virtual std::string Source() const = 0;

    // Hands `json` (a JSON text) to the page's message listeners as a parsed value, provided
    // the document shown then has the origin `targetOrigin` ("https://host" or
    // "https://host:port"); otherwise it is dropped.
    virtual void PostJson(std::string_view json, std::string_view targetOrigin) = 0;

    // Each handler replaces an earlier one and is called on the UI thread.
    virtual void SetWebMessageHandler(std::function<void(const WebMessage&)> received) = 0;
    virtual void SetNavigationCompletedHandler(
        std::function<void(const NavigationResult&)> completed) = 0;
    // The page asked for a new window (a link with a target, window.open). The browser opens
    // none; the handler decides what to do with the address.
    virtual void SetNewWindowHandler(std::function<void(const std::string& url)> requested) = 0;
    virtual void SetProcessFailedHandler(std::function<void(const ProcessFailure&)> failed) = 0;

    // The cookies the browser would send to `url`.
    virtual void GetCookies(const std::string& url, CookiesDone done) = 0;
    // Stores `cookie`, replacing one of the same name, domain and path.
    virtual void AddOrUpdateCookie(const Cookie& cookie, WebViewDone done) = 0;
};

}  // namespace platform
