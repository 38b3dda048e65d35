/*
 * Performs HTTP GETs through libcurl, either collecting the whole body in memory or streaming it
 * to callbacks in pieces of bounded size. Both ways build a fresh Request, which carries the
 * shared options and turns a failed transfer into HttpError; an HTTP error status is returned, not
 * thrown. During a streamed download libcurl calls ReceiveHeader and Receive on a StreamedBody
 * while Perform runs. Download then sorts out whether a callback threw, the transfer was stopped
 * for its status, or the network failed.
 */
#include "platform/network/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <string_view>

namespace platform {

namespace {

using OnChunk = std::function<void(std::span<const std::uint8_t>)>;
using OnProgress = std::function<void(std::int64_t, std::optional<std::int64_t>)>;

constexpr long kMaxRedirects = 50;

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

bool IsSuccess(long status) {
    return status >= 200 && status <= 299;
}

long ResponseStatus(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// One request: the handle with every option the system's requests share, and its error text.
class Request {
public:
    Request(const std::string& url, std::chrono::milliseconds timeout) {
        // libcurl's global setup must be done before handles are made, and call_once makes
        // simultaneous first requests wait for it.
        static std::once_flag initialised;
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

        curl_.reset(curl_easy_init());
        if (!curl_) throw HttpError("cannot create an HTTP request");
        // An empty text means libcurl has written no message, in which case Fail falls back to the
        // general text for the result code.
        error_[0] = '\0';
        CURL* c = curl_.get();
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are held to the same schemes, so a reply cannot send the request on to file:
        // or another protocol.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // The limit covers the whole transfer, redirects and body included, so a long download
        // must fit into it too.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    }

    CURL* Handle() const { return curl_.get(); }

    CURLcode Perform() { return curl_easy_perform(curl_.get()); }

    [[noreturn]] void Fail(CURLcode result) const {
        throw HttpError(error_[0] != '\0' ? error_ : curl_easy_strerror(result));
    }

private:
    Easy curl_;
    char error_[CURL_ERROR_SIZE];
};

size_t CollectBody(char* data, size_t, size_t size, void* body) {
    try {
        static_cast<std::string*>(body)->append(data, size);
        return size;
    } catch (...) {  // out of memory: nothing may unwind through libcurl
        return CURL_WRITEFUNC_ERROR;
    }
}

// A body handed on piece by piece, and what it has seen so far.
struct StreamedBody {
    CURL* curl;
    const OnChunk& onChunk;
    const OnProgress& onProgress;
    std::size_t maxChunk;
    bool started = false;
    long status = 0;
    std::int64_t received = 0;
    std::optional<std::int64_t> total{};
    std::exception_ptr callbackFailure{};
    bool redirectAnnounced = false;  // the header block being read carries a Location

    // The final reply's headers are in: its status, and the length it announces.
    void Start() {
        started = true;
        status = ResponseStatus(curl);
        if (!IsSuccess(status)) return;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0) total = static_cast<std::int64_t>(length);
        if (onProgress) onProgress(0, total);
    }

    void Deliver(const char* data, std::size_t size) {
        while (size > 0) {
            // libcurl's block may be larger than maxChunk: 1024 bytes with a maxChunk of 500 go
            // out as 500, 500 and 24, with progress reported after each piece.
            const auto piece = std::min(size, maxChunk);
            if (onChunk) onChunk({reinterpret_cast<const std::uint8_t*>(data), piece});
            received += static_cast<std::int64_t>(piece);
            if (onProgress) onProgress(received, total);
            data += piece;
            size -= piece;
        }
    }

    // The transfer was ended here, not by the network: an unsuccessful status, or a callback
    // that threw.
    bool StoppedOnPurpose() const { return callbackFailure || (started && !IsSuccess(status)); }

    // One header line; the empty line ends a reply's headers. The body starts with the headers
    // of the reply that is neither interim (1xx) nor a redirect that is followed.
    static size_t ReceiveHeader(char* data, size_t, size_t size, void* self) {
        auto& body = *static_cast<StreamedBody*>(self);
        const std::string_view line(data, size);
        try {
            if (line.size() >= 9 && strncasecmp(line.data(), "Location:", 9) == 0) {
                body.redirectAnnounced = true;
            } else if (line == "\r\n" || line == "\n") {
                const long status = ResponseStatus(body.curl);
                // A 302 with a Location is passed over and the next reply awaited, while a 304
                // without one is final. The flag is then cleared, so that one reply's Location
                // does not count for the next.
                const bool followed = status >= 300 && status <= 399 && body.redirectAnnounced;
                body.redirectAnnounced = false;
                if (status >= 200 && !followed && !body.started) body.Start();
            }
            return size;
        } catch (...) {
            // An exception must not cross libcurl's C frames, so it is kept here for Download to
            // rethrow; returning 0 for a line that has bytes makes libcurl end the transfer.
            body.callbackFailure = std::current_exception();
            return 0;
        }
    }

    static size_t Receive(char* data, size_t, size_t size, void* self) {
        auto& body = *static_cast<StreamedBody*>(self);
        try {
            if (!body.started) body.Start();
            if (!IsSuccess(body.status)) return CURL_WRITEFUNC_ERROR;
            body.Deliver(data, size);
            return size;
        } catch (...) {
            body.callbackFailure = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }
};

class CurlHttpClient final : public IHttpClient {
public:
    explicit CurlHttpClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    HttpResponse Get(const std::string& url) override {
        Request request(url, timeout_);
        HttpResponse response;
        curl_easy_setopt(request.Handle(), CURLOPT_WRITEFUNCTION, &CollectBody);
        curl_easy_setopt(request.Handle(), CURLOPT_WRITEDATA, &response.Body);
        if (auto result = request.Perform(); result != CURLE_OK) request.Fail(result);
        response.Status = static_cast<int>(ResponseStatus(request.Handle()));
        return response;
    }

    int Download(const std::string& url, const OnChunk& onChunk, const OnProgress& onProgress,
                 std::size_t maxChunk) override {
        // With zero, Deliver would cut pieces of no bytes and loop forever.
        if (maxChunk == 0) throw std::invalid_argument("Download: maxChunk must be positive");
        Request request(url, timeout_);
        StreamedBody body{request.Handle(), onChunk, onProgress, maxChunk};
        // The buffer follows maxChunk as far as the bounds allow; a maxChunk of 500 still asks for
        // 1024, and Deliver does the splitting.
        curl_easy_setopt(
            request.Handle(), CURLOPT_BUFFERSIZE,
            static_cast<long>(std::clamp<std::size_t>(maxChunk, 1024, CURL_MAX_READ_SIZE)));
        curl_easy_setopt(request.Handle(), CURLOPT_HEADERFUNCTION, &StreamedBody::ReceiveHeader);
        curl_easy_setopt(request.Handle(), CURLOPT_HEADERDATA, &body);
        // A proxy's reply to CONNECT would otherwise reach ReceiveHeader and, with its 200, be
        // taken for the final reply.
        curl_easy_setopt(request.Handle(), CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(request.Handle(), CURLOPT_WRITEFUNCTION, &StreamedBody::Receive);
        curl_easy_setopt(request.Handle(), CURLOPT_WRITEDATA, &body);
        const auto result = request.Perform();
        // The callback's own exception goes first, since libcurl knows the stop only as a write
        // error.
        if (body.callbackFailure) std::rethrow_exception(body.callbackFailure);
        // A 404 with a body ends as a write error because Receive refused it, yet its status is
        // returned like that of a completed request.
        if (result != CURLE_OK && !body.StoppedOnPurpose()) request.Fail(result);
        if (!body.started) body.Start();  // an empty body
        return static_cast<int>(body.status);
    }

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::unique_ptr<IHttpClient> MakeHttpClient(std::chrono::milliseconds timeout) {
    return std::make_unique<CurlHttpClient>(timeout);
}

}  // namespace platform
