#pragma once
// The login to the companion service, run in the user's default browser.
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace platform {
class IWebView;
}

namespace host {

class IAuthorizationFlowService {
public:
    virtual ~IAuthorizationFlowService() = default;

    // Runs one login and stores its session cookie in `webView`'s cookie manager. Answers the
    // status: 200 the cookie is set, 400 the service refused, 403 the returned code differs,
    // 500 the callback could not be read or the cookie not set, -1 a login is already waiting.
    // Blocks until the login ends, so call it off the UI thread. A failure before the browser
    // is opened is thrown.
    virtual std::int32_t StartFlow(platform::IWebView& webView) = 0;
};

// The interface's name in the system, as the service container's errors give it.
constexpr std::string_view SystemTypeName(std::type_identity<IAuthorizationFlowService>) {
    return "Vorlix_Lumo_WinUI.Services.Interfaces.IAuthorizationFlowService";
}

}  // namespace host
