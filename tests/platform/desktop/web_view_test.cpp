/*
 * Runs a real browser view in a real window against small local HTTP servers and checks what
 * crosses between page and native code: messages, navigations, new windows, cookies and crashes.
 * The fixture's handlers append what they receive to `messages` and `navigations`, and the tests
 * pump the session's loop until those lists have grown. Replies have to be registered on the
 * server before the view navigates to them. Since results arrive asynchronously, a test that
 * expects nothing more to come pumps a while longer and then checks the exact count.
 */
#include "platform/desktop/web_view.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/desktop/main_window_view.h"
#include "tests/support/desktop_session.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace platform {
namespace {

using test_support::TestReply;

// Each reply closes its connection: the browser keeps no connection open that the server
// would wait for when it stops.
TestReply Html(std::string body) {
    return TestReply{200, std::move(body), "text/html", {{"Connection", "close"}}};
}

// The page posts its first message at once and a second one once the page with its frames has
// loaded; it answers every native post with the value it received.
std::string ChannelPage(const std::string& frameUrl) {
    // The echo carries the type of the received data, which tells a parsed object from a string,
    // and the type of window.__ran, which stays "undefined" unless some reply was executed as
    // script.
    return R"(<!doctype html><html><body>
<iframe src=")" +
           frameUrl + R"("></iframe>
<script>
window.chrome.webview.addEventListener('message', (event) => {
  window.chrome.webview.postMessage({echo: event.data, type: typeof event.data,
                                     ran: typeof window.__ran});
});
window.chrome.webview.postMessage({Identifier: 'layout', Action: 'initialize', Data: '{}'});
window.addEventListener('load', () => window.chrome.webview.postMessage('loaded'));
</script></body></html>)";
}

// A document of another origin inside the page tries every way to reach the native side.
constexpr const char* kForeignFrame = R"(<!doctype html><script>
try { window.chrome.webview.postMessage('from the frame'); } catch (e) {}
try { window.parent.chrome.webview.postMessage('through the parent'); } catch (e) {}
try { window.webkit.messageHandlers.vorlixLumo.postMessage({url: 'x', json: '"forged"'}); } catch (e) {}
</script>)";

// The view is fully wired in SetUp, handlers and settings included, so a test's first Navigate
// cannot outrun them.
class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window->SetFixedSize(1280, 720);
        window->SetLoadingPanelVisible(false);
        window->Show();
        // CreateWebView returns a reference and the fixture keeps just its address, so `view` must
        // not be deleted here or used once the window is gone.
        view = &window->CreateWebView({profile / "WV2P", true, profile.Path()});
        view->SetWebMessageHandler(
            [this](const WebMessage& message) { messages.push_back(message); });
        view->SetNavigationCompletedHandler(
            [this](const NavigationResult& result) { navigations.push_back(result); });
        BrowserSettings settings;
        // Dialogs are off because an alert would otherwise hold up the page's script until someone
        // answered it.
        settings.AreDefaultScriptDialogsEnabled = false;
        settings.AreDefaultContextMenusEnabled = false;
        settings.IsBuiltInErrorPageEnabled = false;
        view->ApplySettings(settings);
    }

    // Waits for at least `count` messages. Tests that must rule out surplus ones compare the size
    // themselves.
    bool WaitForMessages(std::size_t count) {
        return session.PumpUntil([&] { return messages.size() >= count; });
    }

    test_support::DesktopSession& session = test_support::DesktopSession::Get();
    // Members are destroyed in reverse order, so the window goes before the server it loads from
    // and the profile folder it writes to.
    test_support::TempDirectory profile;
    test_support::TestHttpServer server;
    std::unique_ptr<IMainWindowView> window = MakeMainWindowView();
    IWebView* view = nullptr;
    std::vector<WebMessage> messages;
    std::vector<NavigationResult> navigations;
};

TEST_F(WebViewTest, PagePostsArriveWithTheirSourceAndRepliesArriveAsDataThatNeverRuns) {
    test_support::TestHttpServer other;  // another port: another origin
    other.Reply("/frame", Html(kForeignFrame));
    server.Reply("/app", Html(ChannelPage(other.Url("/frame"))));
    view->Navigate(server.Url("/app"));

    // The page's load event waits for its frame, so a message the foreign frame managed to send
    // would arrive ahead of "loaded" and take its place at index 1. Checking both positions
    // therefore also checks that the frame was kept out.
    ASSERT_TRUE(WaitForMessages(2));
    EXPECT_EQ(messages[0].Json, R"({"Identifier":"layout","Action":"initialize","Data":"{}"})");
    EXPECT_EQ(messages[0].SourceUrl, server.Url("/app"));
    EXPECT_EQ(messages[1].Json, R"("loaded")");
    // The page's script can post before the load is reported finished.
    ASSERT_TRUE(session.PumpUntil([&] { return !navigations.empty(); }));
    // One entry for a page with a frame: the frame's own load is not reported as a navigation.
    ASSERT_EQ(navigations.size(), 1u);
    EXPECT_TRUE(navigations[0].IsSuccess);
    EXPECT_EQ(view->Source(), server.Url("/app"));

    // Replies that would break out of script text if they were ever pasted into it.
    const std::vector<std::string> replies = {
        "{\"Identifier\":\"layout\",\"Data\":\"q\\\"uote </script><script>window.__ran=1</script> "
        "\xE2\x80\xA8 line\"}",
        R"("\"); window.__ran = 1; (\"")",
        R"(["'); window.__ran = 1; //","</script>"])",
    };
    for (const std::string& reply : replies) {
        std::size_t before = messages.size();
        // The post with the wrong origin goes first, so if it were delivered, its echo would be
        // counted along with the proper one.
        view->PostJson(reply, "http://127.0.0.1:1");  // not the page's origin: dropped
        view->PostJson(reply, server.BaseUrl());
        ASSERT_TRUE(WaitForMessages(before + 1)) << reply;
        // Leaves time for a surplus echo to show up; without this pause the exact count below
        // could pass too early.
        session.PumpFor(std::chrono::milliseconds(100));
        ASSERT_EQ(messages.size(), before + 1) << reply;
        // JavaScript's typeof gives "object" for arrays too, hence the same answer for '{' and
        // '['.
        std::string type = reply[0] == '{' ? "object" : reply[0] == '[' ? "object" : "string";
        // The echo is compared as text, so each reply has to return byte for byte, including the
        // raw U+2028 line separator in the first one. A "ran" other than "undefined" would mean
        // that the reply's text had been executed.
        EXPECT_EQ(messages.back().Json,
                  "{\"echo\":" + reply + ",\"type\":\"" + type + "\",\"ran\":\"undefined\"}");
        EXPECT_EQ(messages.back().SourceUrl, server.Url("/app"));
    }
}

TEST_F(WebViewTest, NewWindowsGoToTheHandlerAndNoSecondWindowOpens) {
    server.Reply("/app", Html(R"(<!doctype html><body style="margin:0">
<a id="link" href="https://example.invalid/help" target="_blank"
   style="display:block;width:400px;height:200px">help</a>
<script>window.chrome.webview.postMessage('ready');</script></body>)"));
    std::vector<std::string> requested;
    view->SetNewWindowHandler([&](const std::string& url) { requested.push_back(url); });
    view->Navigate(server.Url("/app"));
    ASSERT_TRUE(WaitForMessages(1));
    // The message shows only that the script ran; the pause gives the page time to be laid out and
    // drawn before a real click is aimed at it.
    session.PumpFor(std::chrono::milliseconds(300));

    // With 48 pixels of title bar, window position (100, 148) is page position (100, 100), well
    // within the link's 400 by 200 block.
    session.ClickAt(window->NativeId(), 100, 48 + 100);  // below the title bar, on the link
    ASSERT_TRUE(session.PumpUntil([&] { return !requested.empty(); }));
    EXPECT_EQ(requested, std::vector<std::string>{"https://example.invalid/help"});
    EXPECT_EQ(view->Source(), server.Url("/app"));
}

TEST_F(WebViewTest, ScriptDialogsAreSuppressedAndAFailedNavigationNamesItsCause) {
    server.Reply("/app", Html(R"(<script>alert('hello'); confirm('sure?');
window.chrome.webview.postMessage('after the dialogs');</script>)"));
    view->Navigate(server.Url("/app"));
    // The message is posted after alert and confirm, so it arrives only if neither of them holds
    // up the script.
    ASSERT_TRUE(WaitForMessages(1));
    EXPECT_EQ(messages[0].Json, R"("after the dialogs")");

    test_support::TestHttpServer stopped;
    // The address is taken while the server still runs. Once it stops, nothing listens on that
    // port and the connection is refused.
    std::string closed = stopped.Url("/app");
    stopped.Stop();
    view->Navigate(closed);
    // The first entry belongs to the page loaded above, which makes the failure the second.
    ASSERT_TRUE(session.PumpUntil([&] { return navigations.size() == 2; }));
    EXPECT_FALSE(navigations[1].IsSuccess);
    EXPECT_EQ(navigations[1].WebErrorStatus, "CannotConnect");
}

TEST_F(WebViewTest, APageAnsweredWithAnHttpErrorIsAFailedNavigation) {
    struct Case {
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        bool success;
        std::string webErrorStatus;
    };
    // An HTTP error counts as a failure although the server sent a readable page. 401 and 407 have
    // causes of their own, while the other error codes listed give "Unknown".
    const Case cases[] = {
        {200, {}, true, ""},
        {302, {{"Location", "/landing"}}, true, ""},  // where the redirect leads counts
        {404, {}, false, "Unknown"},
        {401, {}, false, "ValidAuthenticationCredentialsRequired"},
        {407, {}, false, "ValidProxyAuthenticationRequired"},
        {500, {}, false, "Unknown"},
        {503, {}, false, "Unknown"},
    };
    server.Reply("/landing", Html("<p>landed</p>"));
    for (const Case& c : cases) {
        const std::string path = "/status" + std::to_string(c.status);
        // The header is added to a copy because the cases are const. It does here what Html does
        // for the other replies: no connection stays open for the server to wait on.
        auto headers = c.headers;
        headers.emplace_back("Connection", "close");
        server.Reply(path,
                     TestReply{c.status, "<p>the server's own page</p>", "text/html", headers});
        const std::size_t before = navigations.size();
        view->Navigate(server.Url(path));
        // Waits for one more entry than before, since the list keeps growing over all the cases
        // and is not cleared between them.
        ASSERT_TRUE(session.PumpUntil([&] { return navigations.size() > before; })) << c.status;
        EXPECT_EQ(navigations.back().IsSuccess, c.success) << c.status;
        EXPECT_EQ(navigations.back().WebErrorStatus, c.webErrorStatus) << c.status;
    }
}

TEST_F(WebViewTest, CookiesAreStoredReadAndSentAndTheCacheClears) {
    // The profile's folder is made as the user's own, open to them only.
    EXPECT_EQ(test_support::FileMode(profile / "WV2P"), 0700u);

    Cookie cookie;
    cookie.Name = ".AspNetCore.Cookies";
    cookie.Value = "session-value";
    cookie.Domain = "127.0.0.1";
    cookie.Path = "/";
    cookie.Expires = std::chrono::system_clock::now() + std::chrono::hours(24 * 14);
    cookie.IsHttpOnly = true;
    cookie.SameSite = CookieSameSite::Lax;

    // Starts out holding a marker exception, because a null pointer already means success and
    // could not also mean "not called yet".
    std::exception_ptr addError = std::make_exception_ptr(std::runtime_error("not called"));
    view->AddOrUpdateCookie(cookie, [&](std::exception_ptr error) { addError = error; });
    // Null ends the wait as a success. The marker's text keeps it going, and a runtime_error with
    // another text ends it too, so that the check below fails at once instead of after a timeout.
    ASSERT_TRUE(session.PumpUntil([&] {
        try {
            if (addError) std::rethrow_exception(addError);
            return true;
        } catch (const std::runtime_error& e) {
            return std::string(e.what()) != "not called";
        }
    }));
    EXPECT_FALSE(addError);

    // An optional tells "no answer yet" from an answer with no cookies in it.
    std::optional<std::vector<Cookie>> cookies;
    view->GetCookies(server.Url("/app"), [&](std::vector<Cookie> found, std::exception_ptr error) {
        EXPECT_FALSE(error);
        cookies = std::move(found);
    });
    ASSERT_TRUE(session.PumpUntil([&] { return cookies.has_value(); }));
    ASSERT_EQ(cookies->size(), 1u);
    EXPECT_EQ((*cookies)[0].Name, ".AspNetCore.Cookies");
    EXPECT_EQ((*cookies)[0].Value, "session-value");
    EXPECT_TRUE((*cookies)[0].IsHttpOnly);
    EXPECT_EQ((*cookies)[0].SameSite, CookieSameSite::Lax);
    // Checks that an expiry is present, so the cookie did not turn into a session cookie; the
    // exact time is not compared.
    ASSERT_TRUE((*cookies)[0].Expires);

    server.Reply("/app", Html("<p>hi</p>"));
    view->Navigate(server.Url("/app"));
    ASSERT_TRUE(session.PumpUntil([&] { return !server.Requests().empty(); }));
    // The stored cookie is HttpOnly, which hides it from scripts but not from requests, so the
    // server has to receive it.
    EXPECT_EQ(server.Requests()[0].HeaderValue("Cookie"), ".AspNetCore.Cookies=session-value");

    bool cleared = false;
    view->ClearDiskCacheAndServiceWorkers([&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        cleared = true;
    });
    ASSERT_TRUE(session.PumpUntil([&] { return cleared; }));
}

// The browser's page process, a child of this process.
std::vector<pid_t> WebProcesses() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no such file, and a process can end between
        // the listing and the read; both are skipped.
        if (!std::getline(stat, line)) continue;
        // The name stands in parentheses and may itself contain spaces or parentheses, so it is
        // cut from the first '(' to the last ')'. For "12 (a) b) S 7 ..." the name is "a) b"; two
        // characters after the last ')' the state "S" and the parent 7 follow.
        auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        // Linux keeps only 15 characters of a process name, which is why the text stops short of
        // the full word. Requiring this process as parent leaves browsers started by other
        // programs alone.
        if (parent == getpid() && name.rfind("WebKitWebProces", 0) == 0) {
            found.push_back(std::stoi(entry.path().filename()));
        }
    }
    return found;
}

TEST_F(WebViewTest, ACrashOfThePageProcessIsReported) {
    server.Reply("/app", Html("<script>window.chrome.webview.postMessage('up')</script>"));
    std::vector<ProcessFailure> failures;
    view->SetProcessFailedHandler(
        [&](const ProcessFailure& failure) { failures.push_back(failure); });
    view->Navigate(server.Url("/app"));
    // The message proves that a page process exists before the search for it begins.
    ASSERT_TRUE(WaitForMessages(1));
    auto processes = WebProcesses();
    ASSERT_FALSE(processes.empty());
    // SIGKILL cannot be caught, so the page process has no chance to shut down in order.
    for (pid_t pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(session.PumpUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures[0].Kind, "RenderProcessExited");
    EXPECT_EQ(failures[0].Reason, "Crashed");
}

}  // namespace
}  // namespace platform
