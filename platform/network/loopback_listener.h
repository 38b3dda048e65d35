#pragma once
// Port: a small HTTP listener on the loopback interface that waits for one request, the way the
// browser comes back to the program at the end of a login.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace platform {

// The listener could not be set up.
class LoopbackListenerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The request the listener waited for.
struct LoopbackRequest {
    std::string Method;
    std::string Target;  // path and query as sent, still escaped
};

class ILoopbackListener {
public:
    // Stops listening and closes the port before it returns. A request that was taken and not
    // answered is answered "500 Internal Server Error" without a body.
    virtual ~ILoopbackListener() = default;

    // The port it listens on, on 127.0.0.1.
    virtual int Port() const = 0;

    // Waits for the first GET request for the listener's path or a path below it and takes it;
    // requests for any other path are answered "404 Not Found" and the wait goes on, as are
    // requests that come after the one taken. Nothing when `timeout` passes first. Returns the
    // taken request again when called after it was taken.
    virtual std::optional<LoopbackRequest> WaitForRequest(std::chrono::milliseconds timeout) = 0;

    // Answers the taken request with "302 Found" and `location` as its Location header. Does
    // nothing when no request was taken or it was already answered.
    virtual void Redirect(const std::string& location) = 0;
};

// Starts listening on 127.0.0.1 (and nothing else) at a free port that the system chooses, for
// requests to `path` ("/callback/") and below. Throws LoopbackListenerError when it cannot.
std::unique_ptr<ILoopbackListener> ListenOnLoopback(const std::string& path);

}  // namespace platform
