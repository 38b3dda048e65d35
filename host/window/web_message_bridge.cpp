/*
 * Sorts the page's messages: theme changes are applied at once, the rest go to the receiver on a
 * worker and come back through the dispatcher. The shared state is owned jointly by the bridge and
 * its pending work, so it outlives the bridge.
 */
#include "host/window/web_message_bridge.h"

#include <exception>

#include "host/window/url_origin.h"

namespace host {

struct WebMessageBridge::Shared {
    Dependencies Deps;
    bool Alive = true;  // UI thread only

    void LogFailure(const std::exception& failure) {
        Deps.Logger->LogError(std::string("WebMessage failed: ") + failure.what(), "");
    }
};

WebMessageBridge::WebMessageBridge(Dependencies dependencies)
    : shared_(std::make_shared<Shared>(Shared{std::move(dependencies)})) {}

WebMessageBridge::~WebMessageBridge() {
    shared_->Alive = false;
}

void WebMessageBridge::OnWebMessageReceived(const platform::WebMessage& message) {
    // This is an exact string comparison, so AllowedOrigin must already be in UrlOrigin's form:
    // lower case, no default port, no trailing slash.
    if (UrlOrigin(message.SourceUrl) != shared_->Deps.AllowedOrigin) return;
    // The dark test comes first: a message holding both texts recolours to dark.
    if (message.Json.find("theme-dark") != std::string::npos) {
        shared_->Deps.ApplyTheme(true);
        return;
    }
    if (message.Json.find("theme-light") != std::string::npos) {
        shared_->Deps.ApplyTheme(false);
        return;
    }
    shared_->Deps.Background([shared = shared_, json = message.Json] {
        try {
            std::optional<std::string> reply = shared->Deps.Receiver->ExecuteMessage(json);
            if (!reply) return;
            shared->Deps.Dispatcher->Post([shared, reply = std::move(*reply)] {
                // PostToPage may refer to a window that is gone, so Alive is tested on the UI
                // thread, where the destructor clears it.
                if (!shared->Alive) return;
                // The posted work runs outside the worker's try block and needs its own.
                try {
                    shared->Deps.PostToPage(reply);
                } catch (const std::exception& failure) {
                    shared->LogFailure(failure);
                }
            });
        } catch (const std::exception& failure) {
            shared->LogFailure(failure);
        }
    });
}

}  // namespace host
