#pragma once
// The page's "login" action: one login in the user's browser.
//
//   "flow"  ReceiverIntData {Value: the login's status; -1 while there is no main window}
#include <functional>
#include <optional>
#include <string>

#include "host/login/iauthorization_flow_service.h"

namespace host {

class LoginIdentifierService {
public:
    // `mainWebView` gives the main window's web view, or null while there is none.
    LoginIdentifierService(IAuthorizationFlowService& flow,
                           std::function<platform::IWebView*()> mainWebView);

    // The reply envelope's JSON text, or nothing for an action it does not know. `identifier`
    // and `action` come lower-cased; `data` is not read by this action.
    std::optional<std::string> Execute(const std::string& identifier, const std::string& action,
                                       const std::optional<std::string>& data);

    // Waits until the login ends.
    std::string Flow(const std::string& identifier, const std::string& action);

private:
    IAuthorizationFlowService& flow_;
    std::function<platform::IWebView*()> mainWebView_;
};

}  // namespace host
