#pragma once
// The main window's handler of the page's messages. Theme messages recolour the window; every
// other message goes to the message receiver on a worker thread, and a reply is posted back to
// the page from the UI thread. Only messages of documents from the web application's origin are
// handled: the web view may have been taken elsewhere, and such a page gets nothing.
#include <functional>
#include <memory>
#include <string>

#include "host/base/imessage_receiver_service.h"
#include "platform/desktop/dispatcher.h"
#include "platform/desktop/web_view.h"
#include "shared/services/ilogger.h"

namespace host {

class MainWindow;

class WebMessageBridge {
public:
    // Runs work off the UI thread; the work owns what it uses.
    using RunInBackground = std::function<void(std::function<void()>)>;

    struct Dependencies {
        std::shared_ptr<IMessageReceiverService> Receiver;
        std::shared_ptr<shared::ILogger<MainWindow>> Logger;
        std::shared_ptr<platform::IDispatcher> Dispatcher;
        RunInBackground Background;
        // The web application's origin, such as "https://lumo.vorlix.app".
        std::string AllowedOrigin;
        // Recolours the window (true: dark); UI thread.
        std::function<void(bool dark)> ApplyTheme;
        // Posts a reply's JSON text to the page; UI thread; may throw.
        std::function<void(const std::string& json)> PostToPage;
    };

    explicit WebMessageBridge(Dependencies dependencies);
    // Replies that arrive later are dropped.
    ~WebMessageBridge();
    WebMessageBridge(const WebMessageBridge&) = delete;
    WebMessageBridge& operator=(const WebMessageBridge&) = delete;

    // The web view's message event; UI thread. Returns before the message is handled.
    void OnWebMessageReceived(const platform::WebMessage& message);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace host
