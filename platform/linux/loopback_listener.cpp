#include "platform/loopback_listener.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Whether `path` is `base` or lies below it ("/callback/" covers "/callback/" and
// "/callback/x"; without its final "/" also "/callback").
bool IsAtOrBelow(const std::string& path, const std::string& base) {
    if (path.compare(0, base.size(), base) == 0) return true;
    return !base.empty() && base.back() == '/' && path == base.substr(0, base.size() - 1);
}

class HttplibLoopbackListener final : public ILoopbackListener {
public:
    explicit HttplibLoopbackListener(std::string path) : path_(std::move(path)) {
        // One request per connection, and idle connections (a browser's pre-connects) closed
        // soon, so that stopping never waits long for a connection to end.
        server_.set_keep_alive_max_count(1);
        server_.set_keep_alive_timeout(1);
        server_.set_read_timeout(std::chrono::seconds(5));
        server_.set_write_timeout(std::chrono::seconds(5));
        server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Serve(request, response);
        });

        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw LoopbackListenerError("cannot listen on 127.0.0.1");
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            std::lock_guard lock(mutex_);
            listenEnded_ = true;
        });
        // Stopping only works once the accept loop runs.
        while (!server_.is_running()) {
            // Without this check a loop that ended early would leave the constructor spinning. The
            // join comes before the throw because destroying a joinable thread terminates the
            // program. It may hold the lock, since the thread set the flag under it and needs the
            // mutex no more.
            if (std::lock_guard lock(mutex_); listenEnded_) {
                thread_.join();
                throw LoopbackListenerError("cannot accept connections on 127.0.0.1");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    ~HttplibLoopbackListener() override {
        {
            // A handler parked in Serve must be released before the join, which waits for handlers
            // to finish; otherwise an unanswered request would hang destruction.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        server_.stop();
        thread_.join();
    }

    int Port() const override { return port_; }

    std::optional<LoopbackRequest> WaitForRequest(std::chrono::milliseconds timeout) override {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return taken_.has_value(); });
        // taken_ is never cleared, so a later call returns the same request at once; after a
        // timeout it is still empty.
        return taken_;
    }

    void Redirect(const std::string& location) override {
        {
            std::lock_guard lock(mutex_);
            if (!taken_ || answer_) return;
            answer_ = location;
        }
        changed_.notify_all();
    }

private:
    void Serve(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        if (taken_ || stopping_ || !IsAtOrBelow(request.path, path_)) {
            response.status = 404;
            return;
        }
        taken_ = LoopbackRequest{request.method, request.target};
        changed_.notify_all();
        // Waiting gives up the mutex, so Redirect can store its answer and further requests get
        // their 404 meanwhile.
        changed_.wait(lock, [this] { return answer_.has_value() || stopping_; });
        if (answer_) {
            response.status = 302;
            response.set_header("Location", *answer_);
        } else {
            response.status = 500;
        }
    }

    const std::string path_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<LoopbackRequest> taken_;
    std::optional<std::string> answer_;  // the redirect's location once answered
    bool stopping_ = false;
    bool listenEnded_ = false;
};

}  // namespace

std::unique_ptr<ILoopbackListener> ListenOnLoopback(const std::string& path) {
    return std::make_unique<HttplibLoopbackListener>(path);
}

}  // namespace platform
