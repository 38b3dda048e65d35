#pragma once
// The server end of the private channel to the overlay program. It owns one pipe, lets one
// client in at a time, hands each line the client sends to LineReceived and writes lines back
// with SendAsync. It knows nothing of what the lines mean.
//
// On the wire, both ways: UTF-8 text. The server sends the byte-order mark EF BB BF as soon as a
// client is let in, before anything else, and ends every line it writes with CR LF; it accepts
// lines ended by LF, CR or CR LF and skips a byte-order mark at the start of what the client
// sends. A client whose line grows past kMaxLineSize without ending is dropped, with a log entry.
//
// One client at a time: the next is let in only after everything the last one sent has been
// handled and its pipe is closed, so a reply always goes to the client whose line it answers.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "host/base/background_task.h"
#include "platform/pipes/pipe_listener.h"
#include "shared/services/ilogger.h"

namespace host {

class IpcServer {
public:
    // The handler of one line; the next line is read only after it returns.
    using LineHandler = std::function<void(const std::string& line)>;

    static constexpr std::string_view kLogCategory = "Vorlix_Lumo_WinUI.Services.IpcServer";
    // The longest line a client may send.
    static constexpr std::size_t kMaxLineSize = std::size_t{16} << 20;

    // A server for the pipe `pipeName`, writing to `log` when there is one. Opens nothing yet.
    explicit IpcServer(std::string pipeName,
                       std::shared_ptr<shared::ILogger<IpcServer>> log = nullptr);
    // The same over another implementation of the pipe.
    IpcServer(std::string pipeName, std::unique_ptr<platform::IPipeListener> listener,
              std::shared_ptr<shared::ILogger<IpcServer>> log = nullptr);

    // Stops the server.
    ~IpcServer();
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    // Called with each line a client sends, without its line end, one line at a time and in
    // the order received, on the server's own thread for that client. Whatever it throws is
    // dropped and the next line is read. Attach it before Start.
    LineHandler LineReceived;

    const std::string& PipeName() const;

    // Starts waiting for clients in the background. Does nothing when the server was already
    // started or has been stopped: a stopped server never lets a client in again.
    void Start();

    // Writes `message` followed by CR LF to the connected client and waits until it is written.
    // False when no client is connected, when `cancel` was requested before the write began, or
    // when the write failed. Lines of concurrent calls never mix: each goes out whole.
    bool SendAsync(std::string_view message, std::stop_token cancel = {});

    // Stops waiting for clients and disconnects the connected one, then waits at most 2000 ms
    // for the waiting to end. A second call does nothing.
    void Stop();
    void Dispose() { Stop(); }

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::mutex startLock_;
    bool started_ = false;
    BackgroundTask acceptLoop_;
};

}  // namespace host
