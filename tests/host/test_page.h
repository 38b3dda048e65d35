#pragma once
// The web application as the application tests play it: a page that a test server serves at
// /app, whose script posts what the test wants and reports every message the native side sends
// it to /report; and the application's environment pointed at that server.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "contract/json/json.h"
#include "contract/records/envelope.h"
#include "host/app.h"
#include "tests/support/desktop_session.h"
#include "tests/support/test_http_server.h"

namespace host::testing {

class TestPage {
public:
    // Serves a page of `body` (its opening tag and content) that runs `script` after its report
    // of received messages is set up; `script` may use post(message).
    explicit TestPage(const std::string& script, const std::string& body = "<body>") {
        server.Reply("/app", {200,
                              "<!doctype html>" + body + R"(<script>
const post = (m) => window.chrome.webview.postMessage(m);
window.chrome.webview.addEventListener('message', (event) => {
  fetch('/report', {method: 'POST', body: JSON.stringify(event.data)});
});
)" + script + "\n</script></body>",
                              "text/html",
                              {{"Connection", "close"}}});
        server.Reply("/report", {200, "", "text/plain", {{"Connection", "close"}}});
    }

    // Points the environment's service addresses at the page's server.
    void Serve(App::Environment& environment) const {
        environment.Addresses.Scheme = "http";
        environment.Addresses.WebAppHost = "127.0.0.1:" + std::to_string(server.Port());
        environment.Addresses.ApiHost = environment.Addresses.WebAppHost;
    }

    // The envelopes the page received, in the order it reported them.
    std::vector<std::shared_ptr<contract::ReceiverModel>> Replies() const {
        std::vector<std::shared_ptr<contract::ReceiverModel>> replies;
        for (const auto& request : server.Requests()) {
            if (request.Path == "/report") {
                replies.push_back(contract::FromJson<contract::ReceiverModel>(request.Body));
            }
        }
        return replies;
    }

    // The last reply to `identifier`/`action` the page received, waiting for it while `session`
    // runs the UI; null when none came within `timeout`.
    std::shared_ptr<contract::ReceiverModel> WaitForReply(
        test_support::DesktopSession& session, const std::string& identifier,
        const std::string& action,
        std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
        std::shared_ptr<contract::ReceiverModel> found;
        session.PumpUntil(
            [&] {
                for (const auto& reply : Replies()) {
                    if (reply && reply->Identifier == identifier && reply->Action == action) {
                        found = reply;
                    }
                }
                return found != nullptr;
            },
            timeout);
        return found;
    }

    test_support::TestHttpServer server;
};

}  // namespace host::testing
