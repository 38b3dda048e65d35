// The login flow against a real web view on a desktop of the test's own: the session cookie is
// read back through the browser's cookie manager.
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <vector>

#include "host/login/authorization_flow_service.h"
#include "platform/desktop/main_window_view.h"
#include "tests/host/login/login_counterpart.h"
#include "tests/support/desktop_session.h"
#include "tests/support/temp_directory.h"

namespace {

using namespace host::testing;

class AuthorizationFlowWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_->SetFixedSize(640, 480);
        view_ = &window_->CreateWebView({profile_ / "WV2P", true, profile_.Path()});
    }

    std::vector<platform::Cookie> CookiesFor(const std::string& url) {
        std::optional<std::vector<platform::Cookie>> cookies;
        view_->GetCookies(url, [&](std::vector<platform::Cookie> found, std::exception_ptr error) {
            EXPECT_FALSE(error);
            cookies = std::move(found);
        });
        EXPECT_TRUE(session_.PumpUntil([&] { return cookies.has_value(); }));
        return cookies.value_or(std::vector<platform::Cookie>{});
    }

    test_support::DesktopSession& session_ = test_support::DesktopSession::Get();
    test_support::TempDirectory profile_;
    std::unique_ptr<platform::IMainWindowView> window_ = platform::MakeMainWindowView();
    platform::IWebView* view_ = nullptr;
};

TEST_F(AuthorizationFlowWebViewTest, TheSessionCookieIsReadBackForTheDomainAndEveryHostBelowIt) {
    auto browser = std::make_shared<BrowserAndService>(SuccessfulCallback);
    auto deps = LoginDependencies(
        browser, [dispatcher = session_.Loop().Dispatcher()](std::function<void()> work) {
            dispatcher->Post(std::move(work));
        });
    host::AuthorizationFlowService service(std::move(deps));

    // The login runs off the UI thread; the cookie is stored on it.
    const auto before = std::chrono::system_clock::now();
    auto login = std::async(std::launch::async, [&] { return service.StartFlow(*view_); });
    ASSERT_TRUE(session_.PumpUntil(
        [&] { return login.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(login.get(), 200);
    const auto after = std::chrono::system_clock::now();

    for (const char* url : {"https://lumo.vorlix.app/app", "https://ru-lumo.vorlix.app/",
                            "https://api.vorlix.app/api/hud", "https://vorlix.app/"}) {
        const auto cookies = CookiesFor(url);
        ASSERT_EQ(cookies.size(), 1u) << url;
        ExpectSessionCookie(cookies[0], before, after);
    }
    // Neither another site nor a plain-HTTP page of the service gets it.
    EXPECT_TRUE(CookiesFor("https://example.com/").empty());
    EXPECT_TRUE(CookiesFor("http://lumo.vorlix.app/app").empty());
    EXPECT_TRUE(CookiesFor("https://notvorlix.app/").empty());
}

}  // namespace
