#pragma once
// A real HTTP server on 127.0.0.1 for tests: bound to a free port when it is made, answering
// each path with the reply a test sets, and keeping every request it receives.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace test_support {

// What the server answers to one request.
struct TestReply {
    int Status = 200;
    std::string Body{};
    std::string ContentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> Headers{};  // extra headers, such as Location
    // Off: the body goes out with chunked transfer encoding and no Content-Length.
    bool WithContentLength = true;
    // The body is sent in pieces of this many bytes (0: in one piece), each after ChunkDelay.
    std::size_t ChunkSize = 0;
    std::chrono::milliseconds ChunkDelay{0};
    // Called on the server's thread before the piece at `offset` goes out; a test may block in
    // it to hold the body back until the client has shown what it made of the pieces before.
    std::function<void(std::size_t offset)> BeforeChunk{};
    // Wait before anything of the reply is sent (cut short when the server stops).
    std::chrono::milliseconds Delay{0};
};

// One request as the server received it.
struct RecordedRequest {
    std::string Method;
    std::string Path;                                 // without the query
    std::string Target;                               // as sent: path and query, still escaped
    std::multimap<std::string, std::string> Query;    // decoded query values
    std::multimap<std::string, std::string> Headers;  // names as sent
    std::string Body{};

    // The first value of a query parameter or header ("" when absent); header names ignore case.
    std::string QueryValue(std::string_view name) const;
    std::string HeaderValue(std::string_view name) const;
};

class TestHttpServer {
public:
    using Handler = std::function<TestReply(const RecordedRequest&)>;

    // Files of a certificate and its private key (PEM) that make the server speak HTTPS.
    struct Tls {
        std::string CertificateFile;
        std::string PrivateKeyFile;
    };

    // Starts listening on 127.0.0.1 at a free port; every path answers 404 until set.
    TestHttpServer();
    explicit TestHttpServer(const Tls& tls);
    ~TestHttpServer();  // stops

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" ("https://" with Tls), and that followed by `path`.
    std::string BaseUrl() const;
    std::string Url(std::string_view path) const;

    // Answers every request for `path` (any method, any query) with `reply`.
    void Reply(const std::string& path, TestReply reply);
    // Answers every request for `path` with what `handler` makes of it (called on a server thread).
    void Handle(const std::string& path, Handler handler);

    // Every request received so far, in order of arrival.
    std::vector<RecordedRequest> Requests() const;
    // Waits until `count` requests have arrived; false when `timeout` passes first.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Stops listening and ends running replies; connections are refused from then on.
    void Stop();

private:
    void Start();
    void Serve(TestReply reply, httplib::Response& response);
    bool SleepUnlessStopped(std::chrono::milliseconds duration);

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread listener_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;  // a request arrived, or the server stops
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedRequest> requests_;
    bool stopping_ = false;
};

}  // namespace test_support
