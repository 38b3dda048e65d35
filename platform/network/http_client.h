#pragma once
// Port: plain HTTP(S) GET requests to the companion service, the country lookup and the
// download addresses the service names. TLS certificates are always verified; redirects are
// followed; the time-out covers a whole request, body included. One client may be used from
// several threads at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace platform {

// The request could not be made or did not complete (no connection, TLS failure, time-out,
// broken transfer). An answer with any HTTP status is not an error of this kind.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpResponse {
    int Status = 0;    // the HTTP status code
    std::string Body;  // the whole body as received
};

class IHttpClient {
public:
    virtual ~IHttpClient() = default;

    // GET `url`, the whole body in memory.
    virtual HttpResponse Get(const std::string& url) = 0;

    // GET `url`, handing the body to `onChunk` piece by piece as it arrives (each piece at most
    // `maxChunk` bytes) and reporting the bytes received so far and the announced length
    // (absent without Content-Length). Returns the HTTP status; a body is only streamed for a
    // success status (2xx): then `onProgress` is called once with 0 bytes received before the
    // first piece (also when the body is empty), and again after each piece. For any other
    // status neither callback is called. An exception thrown by a callback ends the transfer
    // and leaves Download as it is.
    virtual int Download(const std::string& url,
                         const std::function<void(std::span<const std::uint8_t>)>& onChunk,
                         const std::function<void(std::int64_t received,
                                                  std::optional<std::int64_t> total)>& onProgress,
                         std::size_t maxChunk = 81920) = 0;
};

// A client whose requests time out after `timeout` (the system's default: 100 seconds).
std::unique_ptr<IHttpClient> MakeHttpClient(
    std::chrono::milliseconds timeout = std::chrono::seconds(100));

}  // namespace platform
