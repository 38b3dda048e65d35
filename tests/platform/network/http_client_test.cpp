/*
 * Runs the HTTP client against a local test server that replies as each test scripts it. Get
 * returns a status and a whole body, while Download streams the body through one callback and
 * reports progress through another. Answers with any status come back as values, and failures of
 * the connection, the time limit or the certificate arrive as HttpError. DownloadFrom records both
 * callbacks, so most download tests compare that record with what the server was told to send.
 */
#include "platform/network/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/self_signed_certificate.h"
#include "tests/support/temp_directory.h"
#include "tests/support/test_http_server.h"

namespace {

using test_support::TestReply;

// A body whose every byte tells its position, so that a lost or repeated piece shows.
std::string NumberedBody(std::size_t size) {
    std::string body(size, '\0');
    // The letters repeat every 26 bytes, and body[1000] is 'm' because 1000 % 26 is 12. A lost or
    // repeated 1000-byte piece therefore shifts all the letters after it.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
}

// Everything a download handed out.
struct Received {
    std::string body;
    std::vector<std::size_t> chunkSizes;
    // Pairs of bytes so far and the total, which is empty when the server announces no length.
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> progress;
    int status = 0;
};

// The callbacks write into the local `received`, which works because they are called while
// Download runs. If Download throws, the partial record is lost with it, so tests of failures
// check the exception instead.
Received DownloadFrom(platform::IHttpClient& client, const std::string& url,
                      std::size_t maxChunk = 81920) {
    Received received;
    received.status = client.Download(
        url,
        [&](std::span<const std::uint8_t> chunk) {
            received.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            received.chunkSizes.push_back(chunk.size());
        },
        [&](std::int64_t soFar, std::optional<std::int64_t> total) {
            received.progress.emplace_back(soFar, total);
        },
        maxChunk);
    return received;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Declared before client_, so the client is destroyed first, while the server still exists.
    test_support::TestHttpServer server_;
    std::unique_ptr<platform::IHttpClient> client_ =
        platform::MakeHttpClient(std::chrono::seconds(10));
};

TEST_F(HttpClientTest, GetAnswersStatusAndBodyWhateverTheStatus) {
    struct Case {
        int status;
        std::string body;
    };
    // An error status is an answer, not a failure. That includes 408, which speaks of a time-out
    // but comes from the server and must not turn into HttpError.
    for (const auto& c : std::vector<Case>{{200, R"({"country":"RU"})"},
                                           {204, ""},
                                           {404, "not here"},
                                           {408, ""},
                                           {500, "broken"}}) {
        SCOPED_TRACE(c.status);
        server_.Reply("/api/overlay", {.Status = c.status, .Body = c.body});
        // The reply is registered for the path without its query; the recorded request below shows
        // the two taken apart.
        auto response = client_->Get(server_.Url("/api/overlay?region=ru"));
        EXPECT_EQ(response.Status, c.status);
        EXPECT_EQ(response.Body, c.body);
    }
    auto request = server_.Requests().back();
    EXPECT_EQ(request.Method, "GET");
    EXPECT_EQ(request.Path, "/api/overlay");
    EXPECT_EQ(request.QueryValue("region"), "ru");
}

TEST_F(HttpClientTest, RedirectsAreFollowed) {
    // The Location is a bare path, so the client has to resolve it against the server it asked.
    server_.Reply("/old", {.Status = 302, .Headers = {{"Location", "/new"}}});
    server_.Reply("/new", {.Body = "moved here"});
    auto response = client_->Get(server_.Url("/old"));
    EXPECT_EQ(response.Status, 200);
    EXPECT_EQ(response.Body, "moved here");

    auto download = DownloadFrom(*client_, server_.Url("/old"));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "moved here");
}

TEST_F(HttpClientTest, DownloadStreamsTheBodyWithAndWithoutContentLength) {
    // More than three pieces of 81920 bytes (245,760), so the body takes at least four calls.
    const auto body = NumberedBody(300'000);
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with Content-Length" : "chunked, no Content-Length");
        server_.Reply("/beta.exe", {.Body = body, .WithContentLength = withLength});
        auto received = DownloadFrom(*client_, server_.Url("/beta.exe"));
        EXPECT_EQ(received.status, 200);
        EXPECT_EQ(received.body, body);
        const std::optional<std::int64_t> total =
            withLength ? std::optional<std::int64_t>(body.size()) : std::nullopt;
        // Fatal on purpose: front() and back() on an empty vector are undefined.
        ASSERT_FALSE(received.progress.empty());
        // The first report has to be 0 bytes and the last the full size. Both carry the total, or
        // none when the body comes chunked.
        EXPECT_EQ(received.progress.front(), std::make_pair(std::int64_t{0}, total));
        EXPECT_EQ(received.progress.back(),
                  std::make_pair(static_cast<std::int64_t>(body.size()), total));
    }
}

TEST_F(HttpClientTest, DownloadPiecesNeverExceedTheChunkLimit) {
    const auto body = NumberedBody(100'000);
    server_.Reply("/file", {.Body = body});
    // A limit of 1 forces one call per byte, 100,000 in all, while 81920 still needs at least two
    // calls.
    for (std::size_t maxChunk : {std::size_t{1}, std::size_t{1000}, std::size_t{81920}}) {
        SCOPED_TRACE(maxChunk);
        auto received = DownloadFrom(*client_, server_.Url("/file"), maxChunk);
        EXPECT_EQ(received.body, body);
        // Each also passes on an empty list; the comparison of the body above rules that out.
        EXPECT_THAT(received.chunkSizes, ::testing::Each(::testing::Le(maxChunk)));
    }
}

TEST_F(HttpClientTest, ProgressIsReportedAsEachPieceArrives) {
    const auto body = NumberedBody(5000);
    for (bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "with Content-Length" : "chunked, no Content-Length");
        // The server sends each 1000-byte piece only once the client has reported the ones
        // before it, so the download can only finish if progress comes while it runs.
        std::mutex mutex;
        std::condition_variable reported;
        // -1 means nothing reported yet. The first piece, at offset 0, waits for a report of 0
        // bytes, so the start has to be announced before any of the body arrives.
        std::int64_t reportedBytes = -1;
        server_.Reply("/slow", {.Body = body,
                                .WithContentLength = withLength,
                                .ChunkSize = 1000,
                                .BeforeChunk = [&](std::size_t offset) {
                                    std::unique_lock lock(mutex);
                                    // The piece at offset 2000, for example, waits until 2000
                                    // bytes are reported. The five-second cap keeps a client that
                                    // reports too late from blocking the server for good.
                                    reported.wait_for(lock, std::chrono::seconds(5), [&] {
                                        return reportedBytes >= static_cast<std::int64_t>(offset);
                                    });
                                }});
        std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> progress;
        std::string received;
        const auto status = client_->Download(
            server_.Url("/slow"),
            [&](std::span<const std::uint8_t> chunk) {
                received.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
            },
            [&](std::int64_t soFar, std::optional<std::int64_t> total) {
                progress.emplace_back(soFar, total);
                // The server's waiting predicate reads reportedBytes under this same mutex, so the
                // write has to hold it too.
                std::lock_guard lock(mutex);
                reportedBytes = soFar;
                reported.notify_all();
            });
        EXPECT_EQ(status, 200);
        EXPECT_EQ(received, body);
        const std::optional<std::int64_t> total =
            withLength ? std::optional<std::int64_t>(5000) : std::nullopt;
        std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> expected;
        // Six reports exactly: 0, 1000 and so on up to 5000. Reports that were merged, split or
        // repeated would break the comparison.
        for (std::int64_t bytes = 0; bytes <= 5000; bytes += 1000)
            expected.emplace_back(bytes, total);
        EXPECT_EQ(progress, expected);
    }
}

TEST_F(HttpClientTest, EmptyDownloadStillReportsItsStart) {
    server_.Reply("/empty", {.Body = ""});
    auto received = DownloadFrom(*client_, server_.Url("/empty"));
    EXPECT_EQ(received.status, 200);
    // No call with an empty chunk is made. The one progress report is 0 of 0, with a known total
    // of zero rather than an empty one.
    EXPECT_TRUE(received.chunkSizes.empty());
    EXPECT_THAT(received.progress, ::testing::ElementsAre(std::make_pair(
                                       std::int64_t{0}, std::optional<std::int64_t>(0))));
}

TEST_F(HttpClientTest, FailedDownloadStatusHandsOutNothing) {
    // The error page has a real body, so the empty record shows it was kept from both callbacks,
    // and a caller cannot store it as the file.
    server_.Reply("/missing", {.Status = 404, .Body = NumberedBody(50'000)});
    auto received = DownloadFrom(*client_, server_.Url("/missing"));
    EXPECT_EQ(received.status, 404);
    EXPECT_TRUE(received.body.empty());
    EXPECT_TRUE(received.progress.empty());
}

TEST_F(HttpClientTest, ExceptionOfTheReceiverEndsTheDownloadAndReachesTheCaller) {
    server_.Reply("/file", {.Body = NumberedBody(100'000)});
    int chunks = 0;
    auto download = [&] {
        client_->Download(
            server_.Url("/file"),
            [&](std::span<const std::uint8_t>) {
                // With pieces of at most 1000 bytes the body needs at least 100 calls. The count
                // must stop at 2, which shows that no piece is handed out after the throw.
                if (++chunks == 2) throw std::runtime_error("disk full");
            },
            nullptr, 1000);
    };
    EXPECT_THROW(download(), std::runtime_error);
    EXPECT_EQ(chunks, 2);
}

TEST_F(HttpClientTest, TransportFailuresThrowHttpError) {
    // Time-out: the reply does not come within the client's time.
    server_.Reply("/late", {.Body = "late", .Delay = std::chrono::seconds(5)});
    // 200 ms against a server that waits five seconds, so the time limit is what ends these
    // requests.
    auto impatient = platform::MakeHttpClient(std::chrono::milliseconds(200));
    EXPECT_THROW(impatient->Get(server_.Url("/late")), platform::HttpError);
    EXPECT_THROW(DownloadFrom(*impatient, server_.Url("/late")), platform::HttpError);

    // A body that stops short of its announced length.
    server_.Reply(
        "/stalled",
        {.Body = NumberedBody(10'000), .ChunkSize = 1000, .ChunkDelay = std::chrono::seconds(5)});
    EXPECT_THROW(DownloadFrom(*impatient, server_.Url("/stalled")), platform::HttpError);

    // Connection refused: nobody listens any more.
    const auto url = server_.Url("/api/overlay");
    // The URL is built before the server stops, so the request goes to the port that has just
    // closed.
    server_.Stop();
    try {
        client_->Get(url);
        ADD_FAILURE() << "no HttpError";
    } catch (const platform::HttpError& error) {
        // The missing first letter lets the check match both "Connect" and "connect".
        EXPECT_THAT(error.what(), ::testing::HasSubstr("onnect"));
    }
    EXPECT_THROW(DownloadFrom(*client_, url), platform::HttpError);
}

TEST(HttpClientTls, UntrustedCertificateIsRefused) {
    test_support::TempDirectory dir("lumo-tls");
    // Given a certificate, the server speaks TLS. The certificate is signed by itself, so no
    // authority known to the client vouches for it.
    test_support::TestHttpServer server(test_support::WriteSelfSignedCertificate(dir.Path()));
    server.Reply("/api/package/beta", {.Body = "{}"});
    auto client = platform::MakeHttpClient(std::chrono::seconds(10));
    try {
        client->Get(server.Url("/api/package/beta"));
        ADD_FAILURE() << "an untrusted certificate was accepted";
    } catch (const platform::HttpError& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("certificate"));
    }
    // The refusal has to come during the handshake, before the request is sent: the server must
    // have seen none.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClientArguments, ZeroChunkLimitIsRefused) {
    auto client = platform::MakeHttpClient();
    // With a limit of 0 no piece could ever carry a byte. The expected type is invalid_argument,
    // not HttpError, so the argument is judged before a connection is tried, and the null
    // callbacks do not matter.
    EXPECT_THROW(client->Download("http://127.0.0.1:1/", nullptr, nullptr, 0),
                 std::invalid_argument);
}

}  // namespace
