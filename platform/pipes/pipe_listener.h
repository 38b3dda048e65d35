#pragma once
// Port: the private channel to the overlay program. A pipe is a named duplex byte stream on the
// local machine that one client at a time is connected to. The server creates one instance of
// the pipe, waits for a client on it, and talks to that client through the same instance; while
// a client is connected no instance exists, so a second client finds nothing to connect to.
// Only processes of the same user are let in.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

namespace platform {

// The pipe could not be created, connected to, read or written.
class PipeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One end of a connected pipe. `Read` and `Write` may run on two threads at once; `Close` may
// come from any thread at any time and ends a pending `Read` or `Write`.
class IPipeConnection {
public:
    virtual ~IPipeConnection() = default;

    // Blocks until bytes arrive and stores them in `buffer`; returns how many, or 0 at the end
    // of the stream (the other end left, or `Close` was called). Throws PipeError when the read
    // fails.
    virtual std::size_t Read(std::span<char> buffer) = 0;

    // Writes all of `bytes`. Throws PipeError when the connection is closed or broken.
    virtual void Write(std::string_view bytes) = 0;

    // True while neither end has closed the connection.
    virtual bool IsConnected() const = 0;

    // Disconnects and lets go of the pipe; calling it again does nothing.
    virtual void Close() = 0;
};

// The server's instance of a pipe: it waits for one client and is then the connection to it.
class IPipeInstance : public IPipeConnection {
public:
    // Waits for a client. Returns true once a client of the same user is connected, false when
    // `stop` was requested first. A client of another user is disconnected at once and the wait
    // goes on. Throws PipeError when waiting fails. Call it once.
    virtual bool WaitForConnection(std::stop_token stop) = 0;
};

// The server end of one named pipe.
class IPipeListener {
public:
    virtual ~IPipeListener() = default;

    // Creates the pipe's one instance, ready for a client. Throws PipeError when it cannot be
    // created (for example while another instance of the name exists).
    virtual std::unique_ptr<IPipeInstance> CreateInstance() = 0;
};

// The server end of the pipe `name` for clients of this machine that are not Windows programs
// (those reach it through a relay, platform/pipe_relay.h). Opens nothing yet; `note` receives a
// sentence for the log when where the pipe lives is worth knowing. Throws PipeError when `name`
// is not a plain file name (empty, ".", "..", or holding "/", "\" or a NUL), or when the pipe
// has no place to live.
std::unique_ptr<IPipeListener> MakePipeListener(const std::string& name,
                                                std::function<void(const std::string&)> note = {});

// Connects to the pipe `name` as its client. Throws PipeError when no instance of the name is
// waiting for a client, or when the server belongs to another user.
std::unique_ptr<IPipeConnection> ConnectToPipe(const std::string& name);

}  // namespace platform
