#include "host/login/authorization_flow_service.h"

#include <cxxabi.h>
#include <openssl/crypto.h>

#include <exception>
#include <future>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "contract/text/base64.h"
#include "host/base/valid_utf8.h"
#include "host/login/aes_cbc.h"
#include "host/login/secure_random.h"
#include "host/login/url_encoding.h"

namespace host {

namespace {

constexpr std::size_t kCodeBytes = 32;
constexpr const char* kCallbackPath = "/callback/";

// A failure of the callback or of storing the cookie. Its texts name what failed and never the
// values involved.
class LoginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string TypeName(const std::exception& failure) {
    const char* mangled = typeid(failure).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

std::string RequiredValue(const FormQuery& query, const std::string& name) {
    auto value = query.Value(name);
    if (!value) throw LoginError("The callback carries no \"" + name + "\".");
    return *value;
}

std::vector<std::uint8_t> DecodeBase64Value(const std::string& text, const std::string& name) {
    auto bytes = contract::TryDecodeBase64(text);
    if (!bytes) throw LoginError("The callback's \"" + name + "\" is not Base64 text.");
    return *bytes;
}

// The decrypted bytes read as UTF-8 text; a leading byte-order mark is not part of the text.
std::string DecryptText(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                        std::span<const std::uint8_t> ciphertext) {
    std::vector<std::uint8_t> plain = DecryptAesCbc(key, iv, ciphertext);
    std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string result = ToValidUtf8(text);
    OPENSSL_cleanse(plain.data(), plain.size());
    return result;
}

// Compares without letting the time taken tell how much of the text matched.
bool EqualInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Clears the flag of a waiting login however the login ends.
class WaitingFlag {
public:
    WaitingFlag(std::mutex& mutex, bool& waiting) : mutex_(mutex), waiting_(waiting) {}
    ~WaitingFlag() {
        std::lock_guard lock(mutex_);
        waiting_ = false;
    }
    WaitingFlag(const WaitingFlag&) = delete;
    WaitingFlag& operator=(const WaitingFlag&) = delete;

private:
    std::mutex& mutex_;
    bool& waiting_;
};

}  // namespace

// The values made up for one login.
struct AuthorizationFlowService::Login {
    std::string code;              // Base64 of 32 random bytes
    std::vector<std::uint8_t> iv;  // the AES vector; its Base64 is the token
};

AuthorizationFlowService::AuthorizationFlowService(Dependencies dependencies)
    : deps_(std::move(dependencies)) {}

std::int32_t AuthorizationFlowService::StartFlow(platform::IWebView& webView) {
    {
        std::lock_guard lock(mutex_);
        if (waiting_) return -1;
        waiting_ = true;
    }
    // Declared first, so that the flag is cleared only after the listener has closed its port.
    WaitingFlag waiting(mutex_, waiting_);

    Login login;
    login.code = contract::EncodeBase64(SecureRandomBytes(kCodeBytes));
    login.iv = SecureRandomBytes(kAesBlockSize);
    const std::string token = contract::EncodeBase64(login.iv);

    std::unique_ptr<platform::ILoopbackListener> listener = deps_.listen(kCallbackPath);
    const int port = listener->Port();
    WriteConsole("Listener started on port " + std::to_string(port));

    const std::string address = deps_.apiAddress + "/api/authorize?port=" + std::to_string(port) +
                                "&code=" + EscapeUriData(login.code) +
                                "&token=" + EscapeUriData(token);
    // The address holds the code and the token: it reaches the browser through a page that only
    // this user can read, never through a command line that every user can.
    const std::unique_ptr<platform::IPrivateOpening> opening = deps_.shell->OpenPrivately(address);
    if (!opening) throw std::runtime_error("The browser could not be started for the login.");

    try {
        return AwaitCallback(*listener, webView, login);
    } catch (const std::exception& failure) {
        WriteConsole("Error in listener: " + TypeName(failure) + ": " + failure.what());
        return 500;
    }
    // The page goes, then the listener closes; a callback left without an answer gets no
    // redirect.
}

std::int32_t AuthorizationFlowService::AwaitCallback(platform::ILoopbackListener& listener,
                                                     platform::IWebView& webView,
                                                     const Login& login) {
    const auto request = listener.WaitForRequest(deps_.callbackTimeout);
    if (!request) throw LoginError("No callback came back within the time allowed for a login.");
    const FormQuery query = FormQuery::FromTarget(request->Target);

    if (const auto error = query.Value("error"); error && !error->empty()) {
        listener.Redirect(ClosingAddress());
        return 400;
    }

    const auto key = DecodeBase64Value(RequiredValue(query, "key"), "key");
    const auto code = DecodeBase64Value(RequiredValue(query, "code"), "code");

    if (!EqualInConstantTime(DecryptText(key, login.iv, code), login.code)) {
        listener.Redirect(ClosingAddress());
        return 403;
    }

    // Only a callback with the right code gets its "hash" looked at.
    const auto hash = DecodeBase64Value(RequiredValue(query, "hash"), "hash");
    StoreSessionCookie(webView, DecryptText(key, login.iv, hash));
    WriteConsole("Cookie injected successfully!");

    listener.Redirect(ClosingAddress());
    return 200;
}

void AuthorizationFlowService::StoreSessionCookie(platform::IWebView& webView,
                                                  const std::string& value) {
    platform::Cookie cookie;
    cookie.Name = kCookieName;
    cookie.Value = value;
    cookie.Domain = deps_.cookieDomain;
    cookie.Path = "/";
    cookie.IsHttpOnly = true;
    cookie.IsSecure = true;
    cookie.SameSite = platform::CookieSameSite::Lax;
    cookie.Expires = std::chrono::time_point_cast<std::chrono::seconds>(
        std::chrono::system_clock::now() + kCookieLifetime);

    // The cookie manager is used on the UI thread only; this thread waits for its answer.
    struct Pending {
        std::mutex mutex;
        std::promise<std::exception_ptr> done;
        bool answered = false;
        bool abandoned = false;  // the wait is over: the cookie must not be stored any more

        void Answer(std::exception_ptr error) {
            std::lock_guard lock(mutex);
            if (answered) return;
            answered = true;
            done.set_value(error);
        }
    };
    auto pending = std::make_shared<Pending>();
    std::future<std::exception_ptr> stored = pending->done.get_future();
    deps_.postToUi([pending, &webView, cookie = std::move(cookie)] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned) return;
        }
        try {
            webView.AddOrUpdateCookie(
                cookie, [pending](std::exception_ptr error) { pending->Answer(error); });
        } catch (...) {
            pending->Answer(std::current_exception());
        }
    });

    if (stored.wait_for(deps_.cookieTimeout) != std::future_status::ready) {
        std::lock_guard lock(pending->mutex);
        pending->abandoned = true;
        throw LoginError("The web view did not store the session cookie in time.");
    }
    const std::exception_ptr error = stored.get();
    if (error) std::rethrow_exception(error);
}

std::string AuthorizationFlowService::ClosingAddress() const {
    return deps_.webAppAddress() + "/close";
}

void AuthorizationFlowService::WriteConsole(const std::string& line) const {
    if (deps_.writeConsole) {
        deps_.writeConsole(line);
    } else {
        std::cout << line << std::endl;
    }
}

}  // namespace host
