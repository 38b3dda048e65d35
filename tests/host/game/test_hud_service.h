#pragma once
// The companion service's HUD endpoint, played by a local HTTP server: "/api/hud" answers a
// ChecksumDTO naming the file served at "/files/hud.txd", unless a test makes it answer
// otherwise.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/records/checksum.h"
#include "contract/text/base64.h"
#include "tests/support/test_http_server.h"

namespace host_test {

class TestHudService {
public:
    static constexpr const char* kKey = "hud-key";

    explicit TestHudService(std::string fileBytes) : fileBytes_(std::move(fileBytes)) {
        server.Reply("/files/hud.txd", {.Status = 200, .Body = fileBytes_});
        AnswerChecksum(RightChecksum());
    }

    std::string ApiBaseUrl() const { return server.BaseUrl(); }
    const std::string& FileBytes() const { return fileBytes_; }

    // The checksum of the served file under the key, in lower-case hex.
    std::string RightChecksum() const { return contract::HmacSha256Hex(KeyBytes(), fileBytes_); }

    // "/api/hud" names the file with `checksum`.
    void AnswerChecksum(const std::string& checksum) {
        AnswerBody(R"({"key":")" + contract::EncodeBase64(std::string_view(kKey)) +
                   R"(","checksum":")" + checksum + R"(","url":")" + server.Url("/files/hud.txd") +
                   R"("})");
    }
    void AnswerBody(std::string body, int status = 200) {
        server.Reply(
            "/api/hud",
            {.Status = status, .Body = std::move(body), .ContentType = "application/json"});
    }
    void AnswerFileStatus(int status) { server.Reply("/files/hud.txd", {.Status = status}); }

    test_support::TestHttpServer server;

private:
    static std::vector<std::uint8_t> KeyBytes() {
        const std::string_view key(kKey);
        return {key.begin(), key.end()};
    }

    std::string fileBytes_;
};

}  // namespace host_test
