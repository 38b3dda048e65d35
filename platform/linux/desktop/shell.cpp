#include "platform/desktop/shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/linux/files/private_runtime_folder.h"
#include "platform/linux/processes/spawn.h"

namespace platform {

namespace {

// The text as an HTML attribute value between double quotes.
std::string HtmlAttribute(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            default:
                escaped.push_back(c);
        }
    }
    return escaped;
}

// A page that sends the browser on to `address` at once, and tells no other site where it came
// from.
std::string ForwardingPageText(const std::string& address) {
    const std::string target = HtmlAttribute(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           target +
           "\">"
           "<title>Vorlix Lumo</title></head>"
           "<body><a href=\"" +
           target + "\">Continue</a></body></html>\n";
}

// The forwarding page: a file of this user's own in the private runtime folder, readable by
// nobody else, removed again when the opening ends.
class ForwardingPage final : public IPrivateOpening {
public:
    explicit ForwardingPage(const std::string& address) {
        std::string name = (linux_adapter::PrivateRuntimeFolder() / "login-XXXXXX.html").string();
        const int fd = ::mkostemps(name.data(), 5, O_CLOEXEC);  // mode 0600, never an existing file
        if (fd < 0) Fail("Cannot create the login page", errno);
        path_ = name;
        const std::string page = ForwardingPageText(address);
        std::string_view text = page;
        while (!text.empty()) {
            const ssize_t written = ::write(fd, text.data(), text.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(path_.c_str());
                Fail("Cannot write the login page", error);
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(fd);
    }
    ~ForwardingPage() override { ::unlink(path_.c_str()); }
    ForwardingPage(const ForwardingPage&) = delete;
    ForwardingPage& operator=(const ForwardingPage&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    [[noreturn]] static void Fail(const std::string& what, int error) {
        throw std::runtime_error(what + ": " + std::strerror(error));
    }

    std::filesystem::path path_;
};

// Opens targets through xdg-open, started directly with the target as its only argument.
class XdgShell final : public IShell {
public:
    bool Open(const std::string& target) override {
        if (target.empty()) return false;
        // xdg-open would take a leading '-' for an option; only a relative path can start so.
        std::string argument = target.front() == '-' ? "./" + target : target;
        // Started as every program of ours is, with no descriptor of this process beyond the
        // standard three; its waiting thread collects it when it ends.
        linux_detail::SpawnRequest request;
        request.arguments = {"xdg-open", std::move(argument)};
        try {
            linux_detail::Spawn(request, nullptr);
        } catch (const ProcessError&) {
            return false;
        }
        return true;
    }

    std::unique_ptr<IPrivateOpening> OpenPrivately(const std::string& address) override {
        auto page = std::make_unique<ForwardingPage>(address);
        if (!Open(page->Path().string())) return nullptr;
        return page;
    }
};

}  // namespace

std::unique_ptr<IShell> MakeShell() {
    return std::make_unique<XdgShell>();
}

}  // namespace platform
