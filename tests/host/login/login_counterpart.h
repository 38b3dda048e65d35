#pragma once
// The other side of a login, for the login flow's tests: the user's browser and the companion
// service together. The program opens the service's login page; once the user is "logged in",
// the service sends the browser back to the program's listener with a callback made from the
// code and vector the program sent.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "contract/text/base64.h"
#include "host/login/aes_cbc.h"
#include "host/login/authorization_flow_service.h"
#include "host/login/url_encoding.h"
#include "platform/desktop/shell.h"

namespace host::testing {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

inline const Bytes kServiceKey(32, 0x42);
inline const std::string kSession = "CfDJ8session-value+/=";

inline std::string Encrypted(const Bytes& key, const Bytes& iv, const std::string& text) {
    return contract::EncodeBase64(host::EncryptAesCbc(key, iv, Bytes(text.begin(), text.end())));
}

// What the browser saw of the listener's answer.
struct BrowserAnswer {
    bool connected = false;
    int status = 0;
    std::string location;
};

inline BrowserAnswer Get(int port, const std::string& target) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(2s);
    client.set_read_timeout(20s);
    auto result = client.Get(target.c_str());
    if (!result) return {};
    return {true, result->status, result->get_header_value("Location")};
}

// The browser and the service together: the address the program opens is the service's login
// page; once "logged in", the service sends the browser back to the program's listener with
// the callback that `makeCallback` builds from the code and vector it was given.
class BrowserAndService final : public platform::IShell {
public:
    struct Login {
        std::string address;
        int port = 0;
        std::string code;  // as the program sent it, decoded
        Bytes iv;
    };
    using MakeCallback = std::function<std::string(const Login&)>;

    explicit BrowserAndService(MakeCallback makeCallback)
        : makeCallback_(std::move(makeCallback)) {}
    ~BrowserAndService() override {
        for (auto& browser : browsers_) browser.join();
    }

    bool Open(const std::string& address) override {
        if (refuse) return false;
        Login login;
        login.address = address;
        const auto query = host::FormQuery::FromTarget(address);
        login.port = std::stoi(query.Value("port").value_or("0"));
        login.code = query.Value("code").value_or("");
        login.iv = contract::DecodeBase64(query.Value("token").value_or(""));
        {
            std::lock_guard lock(mutex_);
            logins_.push_back(login);
        }
        if (!makeCallback_) return true;  // the user never finishes
        std::lock_guard lock(mutex_);
        browsers_.emplace_back([this, login] {
            if (alsoAskForFavicon) favicon_ = Get(login.port, "/favicon.ico");
            auto answer = Get(login.port, "/callback/?" + makeCallback_(login));
            std::lock_guard lock(mutex_);
            answers_.push_back(answer);
        });
        return true;
    }

    std::unique_ptr<platform::IPrivateOpening> OpenPrivately(const std::string& address) override {
        if (!Open(address)) return nullptr;
        return std::make_unique<platform::IPrivateOpening>();
    }

    std::vector<Login> Logins() {
        std::lock_guard lock(mutex_);
        return logins_;
    }
    // The answers the browser got, once every started browser has finished.
    std::vector<BrowserAnswer> Answers() {
        std::vector<std::thread> browsers;
        {
            std::lock_guard lock(mutex_);
            browsers.swap(browsers_);
        }
        for (auto& browser : browsers) browser.join();
        std::lock_guard lock(mutex_);
        return answers_;
    }

    bool refuse = false;
    bool alsoAskForFavicon = false;
    BrowserAnswer favicon_;

private:
    MakeCallback makeCallback_;
    std::mutex mutex_;
    std::vector<Login> logins_;
    std::vector<BrowserAnswer> answers_;
    std::vector<std::thread> browsers_;
};

// A callback as the service makes it when the login succeeded.
inline std::string SuccessfulCallback(const BrowserAndService::Login& login) {
    return "key=" + host::EscapeUriData(contract::EncodeBase64(kServiceKey)) +
           "&code=" + host::EscapeUriData(Encrypted(kServiceKey, login.iv, login.code)) +
           "&hash=" + host::EscapeUriData(Encrypted(kServiceKey, login.iv, kSession));
}

// The session cookie as a login stores it, set between `before` and `after`, for the domain
// ".vorlix.app".
inline void ExpectSessionCookie(const platform::Cookie& cookie,
                                std::chrono::system_clock::time_point before,
                                std::chrono::system_clock::time_point after) {
    EXPECT_EQ(cookie.Name, ".AspNetCore.Cookies");
    EXPECT_EQ(cookie.Value, kSession);
    EXPECT_EQ(cookie.Domain, ".vorlix.app");
    EXPECT_EQ(cookie.Path, "/");
    EXPECT_TRUE(cookie.IsHttpOnly);
    EXPECT_TRUE(cookie.IsSecure);
    EXPECT_EQ(cookie.SameSite, platform::CookieSameSite::Lax);
    ASSERT_TRUE(cookie.Expires.has_value());
    constexpr auto kFourteenDays = std::chrono::hours(14 * 24);
    EXPECT_GE(*cookie.Expires, std::chrono::floor<std::chrono::seconds>(before + kFourteenDays));
    EXPECT_LE(*cookie.Expires, after + kFourteenDays);
}

// A login service for the service at "https://api.vorlix.app", whose web application is at
// `webApp`, with `browser` as the default browser.
inline AuthorizationFlowService::Dependencies LoginDependencies(
    std::shared_ptr<platform::IShell> browser, std::function<void(std::function<void()>)> postToUi,
    std::string webApp = "https://lumo.vorlix.app") {
    AuthorizationFlowService::Dependencies deps;
    deps.listen = [](const std::string& path) { return platform::ListenOnLoopback(path); };
    deps.shell = std::move(browser);
    deps.postToUi = std::move(postToUi);
    deps.apiAddress = "https://api.vorlix.app";
    deps.webAppAddress = [webApp] { return webApp; };
    deps.cookieDomain = ".vorlix.app";
    deps.writeConsole = [](const std::string&) {};
    return deps;
}

}  // namespace host::testing
