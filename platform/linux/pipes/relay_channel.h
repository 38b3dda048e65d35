#pragma once
// This process's end of the link to a pipe relay (wine/pipe_relay_protocol.h), as a pipe
// listener: each instance the listener creates is the relay's instance of its named pipe, and
// reads, writes, waits and closes on it become frames to and from the relay. One thread reads the
// relay's frames and hands them to the instance they concern; what a client sends waits here
// only as far as the relay was given room for it.
#include <memory>
#include <optional>
#include <string>

#include "platform/pipes/pipe_listener.h"

namespace platform::linux_detail {

class RelayChannel {
public:
    RelayChannel();
    // Shuts the link down.
    ~RelayChannel();
    RelayChannel(const RelayChannel&) = delete;
    RelayChannel& operator=(const RelayChannel&) = delete;

    // The relay has joined over `fd` (a connected stream whose Hello frame has been read): the
    // channel takes it over and starts reading its frames. After Shutdown it is closed at once.
    void Attach(int fd);

    // Ends the link for good: whatever waits on the channel or its instances ends, and `why`
    // becomes the reason given. Later calls change nothing.
    void Shutdown(const std::string& why);

    // True when the relay let go of its end of the link (as it does when it ends), also before
    // the channel's reader has seen it.
    bool RelayLetGo() const;

    // A listener whose instances are the relay's. More than one instance at a time is refused.
    std::unique_ptr<IPipeListener> MakeListener();

    // Blocks until the relay answered the first request for an instance: nothing when it waits
    // for a client, else why not (or why the link ended first).
    std::optional<std::string> WaitUntilListening();

    // What the channel's reader, its listener and their instances share.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform::linux_detail
