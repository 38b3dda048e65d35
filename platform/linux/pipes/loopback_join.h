#pragma once
// The loopback way for a pipe relay to join this process, for where it cannot open the
// socketpair it inherited: a TCP socket listening on 127.0.0.1 (a port the kernel picks) and a
// one-time random token. The relay learns both on its standard input, never its command line,
// and sends the token as its first line. A connection from another user's process is closed as
// soon as it is taken, and one of ours that does not send the token in time is closed without
// effect; listening goes on until the relay's connection comes or the deadline passes.
#include <chrono>
#include <string>

namespace platform::linux_detail {

class LoopbackJoin {
public:
    // Listens. Throws PipeError when it cannot.
    LoopbackJoin();
    ~LoopbackJoin();
    LoopbackJoin(const LoopbackJoin&) = delete;
    LoopbackJoin& operator=(const LoopbackJoin&) = delete;

    int Port() const { return port_; }
    // The token as hexadecimal digits.
    const std::string& Token() const { return token_; }

    // Waits for the connection that sends the token followed by LF; returns it (the caller
    // owns it, nothing after the token line has been read from it) and stops listening. -1 when
    // `deadline` passed or `wakeFd` became readable first. A connection has `perConnection` to
    // send its token line.
    int Accept(std::chrono::steady_clock::time_point deadline, int wakeFd,
               std::chrono::milliseconds perConnection = std::chrono::seconds(2));

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::string token_;
};

}  // namespace platform::linux_detail
