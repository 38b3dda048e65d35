#pragma once
// The pipe relay's link to our native program. Preferably the end of a socketpair that the
// relay inherited as a Unix descriptor: Wine's ntdll makes it a Windows handle
// (wine_server_fd_to_handle, looked up at run time). Where that cannot be opened, a loopback TCP
// connection: the relay asks for it on its standard output, reads the port and a one-time token
// from its standard input, connects to 127.0.0.1 and sends the token first.
#include <cstddef>
#include <memory>
#include <string>

namespace pipe_relay {

class Link {
public:
    virtual ~Link() = default;

    // Blocks until bytes arrive; how many were stored, 0 at the end of the link or when it
    // failed. Runs on one thread while Write runs on another.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;

    // Writes all of `bytes`; false when the link failed.
    virtual bool Write(const char* bytes, std::size_t size) = 0;
};

// The link through the inherited descriptor `descriptor` when it is 0 or more and can be
// opened, otherwise through loopback. Nothing when neither works; `failure` then says why.
std::unique_ptr<Link> OpenLink(int descriptor, std::string& failure);

}  // namespace pipe_relay
