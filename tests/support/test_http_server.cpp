/*
 * Runs an httplib server on a listener thread and sends the requests of all paths through one
 * dispatcher. This records the request and looks up the path's handler under the mutex, wakes
 * waiting tests, then builds and serves the reply without the lock. The same mutex guards the stop
 * flag, and one condition variable announces both new requests and the stop, so delayed replies
 * can end early.
 */
#include "tests/support/test_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace test_support {

namespace {

RecordedRequest Record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.Method = request.method;
    recorded.Path = request.path;
    recorded.Target = request.target;
    recorded.Query.insert(request.params.begin(), request.params.end());
    recorded.Headers.insert(request.headers.begin(), request.headers.end());
    recorded.Body = request.body;
    return recorded;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The four-iterator form also compares lengths, so a mere prefix does not match. The casts
    // matter because tolower is undefined for negative char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::string RecordedRequest::QueryValue(std::string_view name) const {
    auto found = Query.find(std::string(name));
    return found == Query.end() ? std::string() : found->second;
}

std::string RecordedRequest::HeaderValue(std::string_view name) const {
    // The map orders names by case, so a lookup by key would miss "Content-Type" when asked for
    // "content-type"; hence the walk through all entries.
    for (const auto& [key, value] : Headers) {
        if (SameIgnoringCase(key, name)) return value;
    }
    return {};
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) {
    Start();
}

TestHttpServer::TestHttpServer(const Tls& tls)
    : server_(std::make_unique<httplib::SSLServer>(tls.CertificateFile.c_str(),
                                                   tls.PrivateKeyFile.c_str())),
      tls_(true) {
    if (!server_->is_valid()) throw std::runtime_error("test server: unusable certificate or key");
    Start();
}

TestHttpServer::~TestHttpServer() {
    Stop();
}

void TestHttpServer::Start() {
    auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
        auto recorded = Record(request);
        // Copied out under the lock and called after it, so a handler may block or call methods
        // such as Requests() without a deadlock.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler runs, so a test can see a request whose reply is still
            // held back.
            requests_.push_back(recorded);
            if (auto found = handlers_.find(recorded.Path); found != handlers_.end()) {
                handler = found->second;
            }
        }
        changed_.notify_all();
        Serve(handler ? handler(recorded) : TestReply{.Status = 404}, response);
    };
    const std::string anyPath = ".*";
    // One catch-all route for each method; the choice by path is made in dispatch, so handlers can
    // be set while the server runs.
    server_->Get(anyPath, dispatch);
    server_->Post(anyPath, dispatch);
    server_->Put(anyPath, dispatch);
    server_->Patch(anyPath, dispatch);
    server_->Delete(anyPath, dispatch);
    server_->Options(anyPath, dispatch);

    // Bound before the thread starts, so the port is known and a failure throws while there is no
    // thread to join.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test server: no free port on 127.0.0.1");
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // Stopping only works once the accept loop runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestHttpServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a waiter cannot check the flag and then miss the notification.
        stopping_ = true;
    }
    changed_.notify_all();
    // A repeated call finds the thread already joined and skips this. The notification above comes
    // first so that sleeping replies do not hold up the join.
    if (listener_.joinable()) {
        server_->stop();
        listener_.join();
    }
}

std::string TestHttpServer::BaseUrl() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string TestHttpServer::Url(std::string_view path) const {
    return BaseUrl() + std::string(path);
}

void TestHttpServer::Reply(const std::string& path, TestReply reply) {
    // Each request gets its own copy of the reply, as Serve moves the body out of the one it is
    // given.
    Handle(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void TestHttpServer::Handle(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier handler for the path; requests already dispatched keep their copy.
    handlers_[path] = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool TestHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts all requests since the start: with one already received, a count of 2 waits for one
    // more.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool TestHttpServer::SleepUnlessStopped(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // True after the full duration, false on a stop. New requests notify too, but the predicate
    // sends the wait back to sleep.
    return !changed_.wait_for(lock, duration, [&] { return stopping_; });
}

void TestHttpServer::Serve(TestReply reply, httplib::Response& response) {
    if (reply.Delay.count() > 0 && !SleepUnlessStopped(reply.Delay)) return;
    response.status = reply.Status;
    for (const auto& [name, value] : reply.Headers) response.set_header(name, value);

    // Any pacing needs a content provider, since set_content hands over the whole body at once.
    const bool paced = reply.ChunkSize > 0 || reply.ChunkDelay.count() > 0 || reply.BeforeChunk;
    if (reply.WithContentLength && !paced) {
        response.set_content(reply.Body, reply.ContentType);
        return;
    }
    // Shared because the providers run after this method has returned.
    auto body = std::make_shared<const std::string>(std::move(reply.Body));
    const auto chunkSize =
        reply.ChunkSize > 0 ? reply.ChunkSize : std::max<std::size_t>(body->size(), 1);
    // Sends the piece at `offset`; false ends the reply early (the server stops).
    auto sendPiece = [this, body, chunkSize, delay = reply.ChunkDelay,
                      beforeChunk = reply.BeforeChunk](std::size_t offset,
                                                       httplib::DataSink& sink) {
        if (delay.count() > 0 && !SleepUnlessStopped(delay)) return false;
        if (beforeChunk) beforeChunk(offset);
        // A body of 10 bytes with a ChunkSize of 4 goes out as 4, 4 and 2 bytes, at offsets 0, 4
        // and 8.
        const auto size = std::min(chunkSize, body->size() - offset);
        return sink.write(body->data() + offset, size);
    };
    if (reply.WithContentLength) {
        response.set_content_provider(
            body->size(), reply.ContentType,
            [sendPiece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return sendPiece(offset, sink);
            });
    } else {
        response.set_chunked_content_provider(
            reply.ContentType, [body, sendPiece](std::size_t offset, httplib::DataSink& sink) {
                // Without a length, only done() ends the body. An empty body ends here at once,
                // with no ChunkDelay and no BeforeChunk call.
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return sendPiece(offset, sink);
            });
    }
}

}  // namespace test_support
