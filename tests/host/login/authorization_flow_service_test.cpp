/*
 * Runs whole logins through AuthorizationFlowService over real loopback connections, with
 * BrowserAndService playing both the browser and the remote service. StartFlow blocks until the
 * login ends, while the counterpart's own thread sends the callback to the port found in the
 * opened address. The tests then compare three results: the returned status, the answer the
 * browser got, and the cookies and console lines left behind. Answers() joins the browser threads,
 * so it is called after StartFlow has returned or once the callback is free to finish. The last
 * test swaps the counterpart for the platform's shell and a scripted handler.
 */
#include "host/login/authorization_flow_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/fake_main_window_view.h"
#include "tests/host/login/login_counterpart.h"
#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace {

using namespace host::testing;

// Holds the web view and the collected console lines. The lines are guarded by a mutex because
// StartFlow also runs on a second thread in some tests.
class AuthorizationFlowTest : public ::testing::Test {
protected:
    // The service keeps a callback into this fixture, so it must not outlive the test. The
    // ten-minute default keeps the timeout out of tests that are not about it.
    std::unique_ptr<host::AuthorizationFlowService> MakeService(
        std::shared_ptr<BrowserAndService> browser,
        std::chrono::milliseconds callbackTimeout = std::chrono::minutes(10)) {
        // UI work runs at once on the calling thread, as there is no event loop here to post to.
        // The web application's address differs from the helper's default, so the redirect checks
        // pass only if the configured address is used.
        auto deps = LoginDependencies(
            std::move(browser), [](std::function<void()> work) { work(); },
            "https://ru-lumo.vorlix.app");
        deps.writeConsole = [this](const std::string& line) {
            std::lock_guard lock(consoleMutex_);
            console_.push_back(line);
        };
        deps.callbackTimeout = callbackTimeout;
        return std::make_unique<host::AuthorizationFlowService>(std::move(deps));
    }

    std::vector<std::string> Console() {
        std::lock_guard lock(consoleMutex_);
        return console_;
    }

    host::testing::FakeWebView webView_;
    std::mutex consoleMutex_;
    std::vector<std::string> console_;
};

TEST_F(AuthorizationFlowTest, ASuccessfulLoginStoresTheSessionCookieAndClosesTheBrowsersPage) {
    auto browser = std::make_shared<BrowserAndService>(SuccessfulCallback);
    // The browser thread asks for the icon before it sends the callback, so the login is still
    // waiting when the wrong path is answered.
    browser->alsoAskForFavicon = true;
    auto service = MakeService(browser);

    // The two times enclose the login: the cookie's expiry must lie fourteen days after a moment
    // between them, with the lower bound rounded down to whole seconds.
    const auto before = std::chrono::system_clock::now();
    EXPECT_EQ(service->StartFlow(webView_), 200);
    const auto after = std::chrono::system_clock::now();

    const auto logins = browser->Logins();
    ASSERT_EQ(logins.size(), 1u);
    const auto& login = logins[0];
    // 32 bytes in Base64 take 11 groups of 4 characters, which is 44 with one equals sign at the
    // end.
    EXPECT_EQ(login.code.size(), 44u);
    EXPECT_EQ(contract::DecodeBase64(login.code).size(), 32u);
    EXPECT_EQ(login.iv.size(), 16u);
    // The Base64 values travel escaped.
    const std::string query = login.address.substr(login.address.find('?'));
    EXPECT_EQ(login.address.rfind("https://api.vorlix.app/api/authorize?port=" +
                                      std::to_string(login.port) + "&code=",
                                  0),
              0u);
    // The search starts at the question mark, because the slashes of the scheme and path are
    // legitimate.
    EXPECT_EQ(query.find_first_of("+/"), std::string::npos);
    // A 16-byte vector encodes to 24 characters ending in two equals signs, so an unescaped one
    // would show here. Single signs are no evidence, since they also separate names from values.
    EXPECT_EQ(query.find("=="), std::string::npos);

    // A request for another path is turned away and does not end the login.
    EXPECT_EQ(browser->favicon_.status, 404);
    const auto answers = browser->Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 302);
    EXPECT_EQ(answers[0].location, "https://ru-lumo.vorlix.app/close");

    ASSERT_EQ(webView_.Cookies.size(), 1u);
    ExpectSessionCookie(webView_.Cookies[0], before, after);

    EXPECT_EQ(Console(),
              (std::vector<std::string>{"Listener started on port " + std::to_string(login.port),
                                        "Cookie injected successfully!"}));
    // The port is closed again.
    EXPECT_FALSE(Get(login.port, "/callback/").connected);
}

// Runs a table of bad callbacks through fresh services. A refusal (400) or a wrong code (403)
// still redirects the browser to the closing page and logs no error; a callback that cannot be
// processed gives 500, no redirect and an error line. No case may store a cookie.
TEST_F(AuthorizationFlowTest, RefusalsAndFailuresLeaveTheCookiesAlone) {
    struct Case {
        std::string name;
        BrowserAndService::MakeCallback callback;
        std::int32_t status;
        bool redirected;
    };
    const std::string key = host::EscapeUriData(contract::EncodeBase64(kServiceKey));
    // Encrypts the login's own code with its own vector, as a genuine callback does. Both differ
    // from login to login, so this has to be a function of the login and not a constant.
    auto code = [](const BrowserAndService::Login& l) {
        return host::EscapeUriData(Encrypted(kServiceKey, l.iv, l.code));
    };
    auto hash = [](const BrowserAndService::Login& l) {
        return host::EscapeUriData(Encrypted(kServiceKey, l.iv, kSession));
    };
    // The table also fixes the order of the checks: a non-empty error wins even over a complete
    // set of valid values, and a wrong code wins over a missing or unreadable hash. An empty error
    // counts as none, so that case goes on and fails with 500 for its missing code.
    const Case cases[] = {
        {"refused", [](const auto&) { return std::string("error=denied"); }, 400, true},
        {"refused with values",
         [](const auto& l) { return "error=access_denied&" + SuccessfulCallback(l); }, 400, true},
        {"other code",
         [&](const auto& l) {
             return "key=" + key +
                    "&code=" + host::EscapeUriData(Encrypted(kServiceKey, l.iv, "another code")) +
                    "&hash=" + hash(l);
         },
         403, true},
        {"code one character short",
         [&](const auto& l) {
             // Keeps 43 of the 44 characters, dropping only the closing equals sign. A comparison
             // of prefixes or of loosely decoded bytes could let this through.
             return "key=" + key + "&code=" +
                    host::EscapeUriData(Encrypted(kServiceKey, l.iv, l.code.substr(0, 43))) +
                    "&hash=" + hash(l);
         },
         403, true},
        // The code is checked before the hash is read.
        {"other code without hash",
         [&](const auto& l) {
             return "key=" + key +
                    "&code=" + host::EscapeUriData(Encrypted(kServiceKey, l.iv, "another code"));
         },
         403, true},
        {"other code with a hash not Base64",
         [&](const auto& l) {
             // %21%21 decodes to two exclamation marks, which are not Base64. If the hash were
             // decoded before the code was compared, this case would end in 500 instead of 403.
             return "key=" + key +
                    "&code=" + host::EscapeUriData(Encrypted(kServiceKey, l.iv, "another code")) +
                    "&hash=%21%21";
         },
         403, true},
        {"no hash", [&](const auto& l) { return "key=" + key + "&code=" + code(l); }, 500, false},
        {"hash not Base64",
         [&](const auto& l) { return "key=" + key + "&code=" + code(l) + "&hash=%21%21"; }, 500,
         false},
        {"no key", [&](const auto& l) { return "code=" + code(l) + "&hash=" + hash(l); }, 500,
         false},
        {"no code", [&](const auto& l) { return "key=" + key + "&hash=" + hash(l); }, 500, false},
        {"empty error is no refusal",
         [&](const auto& l) { return "error=&key=" + key + "&hash=" + hash(l); }, 500, false},
        {"key not Base64",
         [&](const auto& l) { return "key=%21%21&code=" + code(l) + "&hash=" + hash(l); }, 500,
         false},
        {"key of 20 bytes",
         [&](const auto& l) {
             // Valid Base64, so decoding succeeds and the failure comes from the length: AES keys
             // have 16, 24 or 32 bytes.
             return "key=" + host::EscapeUriData(contract::EncodeBase64(Bytes(20, 1))) +
                    "&code=" + code(l) + "&hash=" + hash(l);
         },
         500, false},
        {"padding does not check",
         [&](const auto& l) {
             // The last plain byte (the padding's length) turned into 0, which no padding has:
             // the cipher byte one block before it is XORed into it as it is decrypted.
             Bytes cipher =
                 host::EncryptAesCbc(kServiceKey, l.iv, Bytes(kSession.begin(), kSession.end()));
             // A session under 16 characters would encrypt to a single block, and size() - 17
             // below would wrap around.
             EXPECT_GE(cipher.size(), 32u) << "the session must span two blocks";
             // The session has 21 characters, so the cipher has 32 bytes and the padding is 11
             // bytes of value 11. Index 32 - 17 = 15 is the last byte of the first block; XORing
             // it with 16 - 21 % 16 = 11 turns the final plain byte from 11 into 0.
             cipher[cipher.size() - 17] ^= static_cast<std::uint8_t>(16 - kSession.size() % 16);
             return "key=" + key + "&code=" + code(l) +
                    "&hash=" + host::EscapeUriData(contract::EncodeBase64(cipher));
         },
         500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through the whole table, so what one case left behind must go before
        // the lines and cookies of the next are counted.
        console_.clear();
        webView_.Cookies.clear();
        auto browser = std::make_shared<BrowserAndService>(c.callback);
        auto service = MakeService(browser);

        EXPECT_EQ(service->StartFlow(webView_), c.status);

        const auto answers = browser->Answers();
        // Answers() waits for the browser thread, so the answer is complete here. A failed ASSERT
        // ends the whole test, and the remaining cases do not run.
        ASSERT_EQ(answers.size(), 1u);
        if (c.redirected) {
            EXPECT_EQ(answers[0].status, 302);
            EXPECT_EQ(answers[0].location, "https://ru-lumo.vorlix.app/close");
        } else {
            EXPECT_NE(answers[0].status, 302);
            EXPECT_TRUE(answers[0].location.empty());
        }
        EXPECT_TRUE(webView_.Cookies.empty());
        const auto console = Console();
        // The first line is the listener's port; only a 500 adds a second one.
        ASSERT_EQ(console.size(), c.status == 500 ? 2u : 1u);
        if (c.status == 500) {
            EXPECT_EQ(console[1].rfind("Error in listener: ", 0), 0u) << console[1];
        }
        // Neither the code, nor the key, nor the session value reaches the console.
        const auto login = browser->Logins().at(0);
        for (const std::string& line : console) {
            EXPECT_EQ(line.find(login.code), std::string::npos);
            EXPECT_EQ(line.find(kSession), std::string::npos);
            EXPECT_EQ(line.find(contract::EncodeBase64(kServiceKey)), std::string::npos);
        }
        EXPECT_FALSE(Get(login.port, "/callback/").connected);
    }
}

TEST_F(AuthorizationFlowTest, ACookieTheWebViewRefusesEndsWith500) {
    webView_.CookieFailure = std::make_exception_ptr(platform::WebViewError("cookie refused"));
    auto browser = std::make_shared<BrowserAndService>(SuccessfulCallback);
    EXPECT_EQ(MakeService(browser)->StartFlow(webView_), 500);
    // The answer is not the redirect, which shows that the browser is answered only after the
    // outcome of storing the cookie is known.
    EXPECT_NE(browser->Answers().at(0).status, 302);
    EXPECT_EQ(Console().back(), "Error in listener: platform::WebViewError: cookie refused");
}

TEST_F(AuthorizationFlowTest, ASecondLoginWhileOneWaitsIsAnsweredMinusOne) {
    std::promise<void> secondAsked;
    // The future is shared because the callback's std::function must be copyable and runs again
    // for the later login. Once the promise is set, that later wait returns at once.
    auto asked = secondAsked.get_future().share();
    auto browser =
        std::make_shared<BrowserAndService>([asked](const BrowserAndService::Login& login) {
            asked.wait();  // the user is still logging in
            return SuccessfulCallback(login);
        });
    auto service = MakeService(browser);

    auto first = std::async(std::launch::async, [&] { return service->StartFlow(webView_); });
    while (browser->Logins().empty()) std::this_thread::sleep_for(5ms);
    // EXPECT and not ASSERT: leaving the test before the gate opens would hang, as the destructor
    // of the async future waits for the first StartFlow.
    EXPECT_EQ(service->StartFlow(webView_), -1);
    secondAsked.set_value();
    EXPECT_EQ(first.get(), 200);
    // Still one opened address, so the call answered with -1 never reached the browser.
    EXPECT_EQ(browser->Logins().size(), 1u);

    // The next login starts afresh: a new port, code and vector.
    EXPECT_EQ(service->StartFlow(webView_), 200);
    const auto logins = browser->Logins();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_NE(logins[0].port, logins[1].port);
    EXPECT_NE(logins[0].code, logins[1].code);
    EXPECT_NE(logins[0].iv, logins[1].iv);
}

TEST_F(AuthorizationFlowTest, ALoginWithoutCallbackEndsAfterItsTimeAndFreesThePort) {
    // An empty callback stands for a user who never finishes: the address is recorded and reported
    // as opened, but no browser thread starts.
    auto browser = std::make_shared<BrowserAndService>(nullptr);
    auto service = MakeService(browser, 200ms);

    EXPECT_EQ(service->StartFlow(webView_), 500);
    const int port = browser->Logins().at(0).port;
    EXPECT_FALSE(Get(port, "/callback/").connected);
    EXPECT_EQ(Console().back().rfind("Error in listener: ", 0), 0u);
    // A later login can start.
    EXPECT_EQ(service->StartFlow(webView_), 500);
    EXPECT_EQ(browser->Logins().size(), 2u);
}

TEST_F(AuthorizationFlowTest, ABrowserThatCannotBeOpenedFailsTheCallAndLeavesNoLoginWaiting) {
    auto browser = std::make_shared<BrowserAndService>(SuccessfulCallback);
    browser->refuse = true;
    auto service = MakeService(browser);
    EXPECT_THROW(service->StartFlow(webView_), std::runtime_error);
    // A refused opening returns before the counterpart records the login, so the port has to be
    // taken from the console line.
    const int port =
        std::stoi(Console().at(0).substr(std::string("Listener started on port ").size()));
    EXPECT_FALSE(Get(port, "/callback/").connected);

    // The same service is used again. If the failed call had left its login waiting, this one
    // would be answered with -1.
    browser->refuse = false;
    EXPECT_EQ(service->StartFlow(webView_), 200);
}

// Whether any process's command line, as another user sees it in /proc, holds one of `texts`.
bool AnyCommandLineHolds(const std::vector<std::string>& texts) {
    auto search = [&texts] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            // Only folders with all-digit names are processes; this also skips entries such as
            // "self".
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // The kernel separates the arguments with NUL bytes, so a text inside one argument is
            // still found in one piece.
            const std::string commandLine = test_support::ReadFileText(entry.path() / "cmdline");
            for (const std::string& text : texts) {
                if (commandLine.find(text) != std::string::npos) return 1;
            }
        }
        return 0;
    };
    // Root could read more than an ordinary user, so the search is then run as another user;
    // otherwise the test's own account serves.
    if (!test_support::RunsAsRoot()) return search() != 0;
    return test_support::RunAsUser(test_support::kNobody, search) != 0;
}

TEST_F(AuthorizationFlowTest, WhileALoginWaitsNoCommandLineHoldsItsCode) {
    // The desktop's handler: it keeps a copy of the page it was given and stays running until
    // the test lets it go (or its folder is gone).
    test_support::TempDirectory handler{"lumo-login-handler"};
    test_support::TempDirectory runtime{"lumo-login-runtime"};
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all);
    const std::filesystem::path script = handler / "xdg-open";
    // The copy is renamed into place, so the page file appears only when complete, and the given
    // argument has been written by then. The loop ends after 300 rounds of 0.1 seconds, about half
    // a minute, even if the test never releases it.
    test_support::WriteFileText(script,
                                "#!/bin/sh\n"
                                "printf '%s' \"$1\" > \"$0.given\"\n"
                                "cp \"$1\" \"$0.copy\" && mv \"$0.copy\" \"$0.page\"\n"
                                "i=0\n"
                                "while [ -e \"$0\" ] && [ ! -e \"$0.release\" ] && [ $i -lt 300 ]; "
                                "do sleep 0.1; i=$((i+1)); done\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The handler's folder goes first so that its xdg-open is found before the system's. The rest
    // of the path stays, because the script needs cp, mv and sleep.
    const char* path = std::getenv("PATH");
    test_support::ScopedVariable searchPath(
        "PATH", handler.Path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    test_support::ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.Path().string());

    auto deps =
        LoginDependencies(platform::MakeShell(), [](std::function<void()> work) { work(); });
    // Limits how long a failed assertion can hold up the test, since the future's destructor waits
    // for StartFlow to end.
    deps.callbackTimeout = 20s;
    host::AuthorizationFlowService service(std::move(deps));
    // Declared after the service, so on an early return the flow is waited for before the service
    // is destroyed.
    auto flow = std::async(std::launch::async, [&] { return service.StartFlow(webView_); });

    // The 10 seconds are shorter than the callback's 20, so the login is still waiting when the
    // page is read.
    ASSERT_TRUE(test_support::WaitUntil(
        [&] { return std::filesystem::exists(handler / "xdg-open.page"); }, 10s));
    const std::filesystem::path page = test_support::ReadFileText(handler / "xdg-open.given");
    // The page forwards to the service's address; the browser follows it and comes back.
    const std::string text = test_support::ReadFileText(handler / "xdg-open.page");
    // The address runs from behind "url=" to the next double quote.
    const std::size_t from = text.find("url=") + 4;
    std::string address = text.substr(from, text.find('"', from) - from);
    // The address is escaped for HTML: "port=1&amp;code=x" becomes "port=1&code=x". Each round
    // shortens the text, so the loop ends.
    for (std::size_t at; (at = address.find("&amp;")) != std::string::npos;)
        address.replace(at, 5, "&");
    const auto query = host::FormQuery::FromTarget(address);
    BrowserAndService::Login login;
    login.port = std::stoi(query.Value("port").value_or("0"));
    login.code = query.Value("code").value_or("");
    login.iv = contract::DecodeBase64(query.Value("token").value_or(""));
    // Stops here on a missing code, because an empty text would be found in any command line.
    ASSERT_EQ(login.code.size(), 44u);

    // The handler is still running, so its arguments are among those searched. Code and vector are
    // looked for as the address carries them, and the code also unescaped.
    EXPECT_FALSE(AnyCommandLineHolds({login.code, host::EscapeUriData(login.code),
                                      host::EscapeUriData(contract::EncodeBase64(login.iv))}));
    EXPECT_EQ(test_support::FileMode(page), 0600u);

    EXPECT_EQ(Get(login.port, "/callback/?" + SuccessfulCallback(login)).status, 302);
    EXPECT_EQ(flow.get(), 200);
    // The page is gone although the handler has not been released yet, so its removal does not
    // depend on the handler ending.
    EXPECT_FALSE(std::filesystem::exists(page));
    test_support::WriteFileText(handler / "xdg-open.release", "");
}

}  // namespace
