#include "host/identifiers/login_identifier_service.h"

#include <utility>

#include "contract/records/requests.h"
#include "host/identifiers/identifier_messages.h"

namespace host {
namespace {

// The status of a login that could not start because there is no web view for its cookie.
constexpr std::int32_t kNoLogin = -1;

}  // namespace

LoginIdentifierService::LoginIdentifierService(IAuthorizationFlowService& flow,
                                               std::function<platform::IWebView*()> mainWebView)
    : flow_(flow), mainWebView_(std::move(mainWebView)) {}

std::optional<std::string> LoginIdentifierService::Execute(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& /*data*/) {
    if (action == "flow") return Flow(identifier, action);
    return std::nullopt;
}

std::string LoginIdentifierService::Flow(const std::string& identifier, const std::string& action) {
    platform::IWebView* webView = mainWebView_ ? mainWebView_() : nullptr;
    const std::int32_t status = webView ? flow_.StartFlow(*webView) : kNoLogin;
    return ReplyEnvelope(identifier, action, contract::ReceiverIntData{status});
}

}  // namespace host
