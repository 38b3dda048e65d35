#include "host/window/web_message_bridge.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/window/main_window.h"
#include "tests/engine/recording_logger.h"
#include "tests/host/fake_dispatcher.h"

namespace host {
namespace {

using engine::testing::RecordingLogger;

// Answers by a table; throws for the text "boom".
class TableReceiver final : public IMessageReceiverService {
public:
    std::optional<std::string> ExecuteMessage(std::string_view text) override {
        std::string message(text);
        Received.push_back(message);
        if (message == "boom") throw std::runtime_error("service failed");
        if (message.find("unknown") != std::string::npos) return std::nullopt;
        return "reply to " + message;
    }
    std::vector<std::string> Received;
};

class WebMessageBridgeTest : public ::testing::Test {
protected:
    WebMessageBridgeTest() {
        bridge = std::make_unique<WebMessageBridge>(WebMessageBridge::Dependencies{
            receiver, logger, dispatcher,
            [this](std::function<void()> work) { background.push_back(std::move(work)); },
            "https://lumo.test", [this](bool dark) { themes.push_back(dark); },
            [this](const std::string& json) {
                if (failPost) throw std::runtime_error("page gone");
                posted.push_back(json);
            }});
    }

    void Receive(const std::string& json, const std::string& source = "https://lumo.test/app") {
        bridge->OnWebMessageReceived({json, source});
    }

    // Runs the workers, then the UI queue.
    void Settle() {
        for (auto& work : background) work();
        background.clear();
        dispatcher->RunAll();
    }

    std::shared_ptr<TableReceiver> receiver = std::make_shared<TableReceiver>();
    std::shared_ptr<RecordingLogger<MainWindow>> logger =
        std::make_shared<RecordingLogger<MainWindow>>();
    std::shared_ptr<testing::FakeDispatcher> dispatcher =
        std::make_shared<testing::FakeDispatcher>();
    std::vector<std::function<void()>> background;
    std::vector<bool> themes;
    std::vector<std::string> posted;
    bool failPost = false;
    std::unique_ptr<WebMessageBridge> bridge;
};

TEST_F(WebMessageBridgeTest, ThemeMessagesRecolourAndAreNeverAnswered) {
    Receive(R"("theme-dark")");
    Receive(R"("theme-light")");
    Receive(R"({"Identifier":"settings","Action":"x","Data":"theme-light theme-dark"})");
    Receive(R"({"Identifier":"settings","Action":"x","Data":"{\"Value\":\"theme-light\"}"})");
    Settle();
    EXPECT_EQ(themes, (std::vector<bool>{true, false, true, false}));
    EXPECT_TRUE(receiver->Received.empty());
    EXPECT_TRUE(posted.empty());
}

TEST_F(WebMessageBridgeTest, EnvelopesAreAnsweredFromAWorkerThroughTheUiQueue) {
    Receive(R"({"Identifier":"layout","Action":"initialize","Data":"{}"})");
    Receive(R"({"Identifier":"unknown","Action":"x","Data":"{}"})");
    EXPECT_TRUE(receiver->Received.empty());  // not on the UI thread's event
    for (auto& work : background) work();
    background.clear();
    EXPECT_EQ(receiver->Received.size(), 2u);
    EXPECT_TRUE(posted.empty());  // replies wait for the UI thread
    dispatcher->RunAll();
    EXPECT_EQ(posted, std::vector<std::string>{
                          R"(reply to {"Identifier":"layout","Action":"initialize","Data":"{}"})"});
    EXPECT_TRUE(logger->Entries().empty());
}

TEST_F(WebMessageBridgeTest, FailuresAreLoggedAndTheNextMessageIsHandled) {
    Receive("boom");
    Settle();
    failPost = true;
    Receive("first");
    Settle();
    failPost = false;
    Receive("second");
    Settle();
    ASSERT_EQ(logger->Entries().size(), 2u);
    EXPECT_EQ(logger->Entries()[0].Message, "WebMessage failed: service failed");
    EXPECT_EQ(logger->Entries()[0].Level, 'E');
    EXPECT_EQ(logger->Entries()[1].Message, "WebMessage failed: page gone");
    EXPECT_EQ(posted, std::vector<std::string>{"reply to second"});
}

TEST_F(WebMessageBridgeTest, MessagesOfOtherOriginsAreIgnored) {
    for (const char* source :
         {"https://evil.test/app", "http://lumo.test/app", "https://lumo.test.evil.test/",
          "https://lumo.test:8443/app", "about:blank", ""}) {
        Receive(R"("theme-dark")", source);
        Receive(R"({"Identifier":"layout","Action":"initialize","Data":"{}"})", source);
    }
    Settle();
    EXPECT_TRUE(themes.empty());
    EXPECT_TRUE(receiver->Received.empty());
    Receive(R"("theme-dark")", "https://LUMO.test:443/app?x#y");
    EXPECT_EQ(themes, std::vector<bool>{true});
}

TEST_F(WebMessageBridgeTest, RepliesForAClosedWindowAreDropped) {
    Receive("late");
    for (auto& work : background) work();
    bridge.reset();
    dispatcher->RunAll();
    EXPECT_TRUE(posted.empty());
}

}  // namespace
}  // namespace host
