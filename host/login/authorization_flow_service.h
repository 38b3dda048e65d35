#pragma once
// The login to the companion service. The user logs in in the default browser; the service then
// sends the browser back to a one-shot listener on 127.0.0.1 with the session value, encrypted
// under a key of its choosing and the vector this program made up for the login. The returned
// code must be the random code this program sent; the session value becomes the web view's
// session cookie. The browser gets the service's address through the shell's private opening, so
// the code and the vector never show on a command line; the page it reads lasts as long as the
// login.
//
// Nothing of a login reaches the log; the console gets "Listener started on port <port>",
// "Cookie injected successfully!" and "Error in listener: <failure>", and never a code, a key,
// a decrypted text or the cookie's value.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "host/login/iauthorization_flow_service.h"
#include "platform/desktop/shell.h"
#include "platform/desktop/web_view.h"
#include "platform/network/loopback_listener.h"

namespace host {

class AuthorizationFlowService final : public IAuthorizationFlowService {
public:
    // The session cookie's name.
    static constexpr const char* kCookieName = ".AspNetCore.Cookies";
    // How long the session cookie lasts.
    static constexpr std::chrono::hours kCookieLifetime{14 * 24};

    // Everything but writeConsole is required.
    struct Dependencies {
        // Starts the callback's listener on 127.0.0.1 (platform::ListenOnLoopback).
        std::function<std::unique_ptr<platform::ILoopbackListener>(const std::string& path)> listen;
        std::shared_ptr<platform::IShell> shell;
        // Queues work for the UI thread, where the web view's cookie manager is used.
        std::function<void(std::function<void()>)> postToUi;
        // "https://" + the API host.
        std::string apiAddress;
        // "https://" + the region prefix + the web-app host, as it stands when asked.
        std::function<std::string()> webAppAddress;
        // The session cookie's domain: "." + the parent domain of the service's hosts.
        std::string cookieDomain;
        // Where the console lines go; the standard output when empty.
        std::function<void(const std::string&)> writeConsole;
        // A login that gets no callback within this time ends with 500.
        std::chrono::milliseconds callbackTimeout = std::chrono::minutes(10);
        // How long the UI thread may take to store the cookie.
        std::chrono::milliseconds cookieTimeout = std::chrono::seconds(30);
    };

    explicit AuthorizationFlowService(Dependencies dependencies);

    std::int32_t StartFlow(platform::IWebView& webView) override;

private:
    struct Login;

    std::int32_t AwaitCallback(platform::ILoopbackListener& listener, platform::IWebView& webView,
                               const Login& login);
    void StoreSessionCookie(platform::IWebView& webView, const std::string& value);
    std::string ClosingAddress() const;
    void WriteConsole(const std::string& line) const;

    Dependencies deps_;
    std::mutex mutex_;
    bool waiting_ = false;  // a login waits for its callback
};

}  // namespace host
