#pragma once
// Port: the overlay's pipe inside a Wine prefix. A Windows program finds named pipes only in its
// own prefix, never a pipe listener of ours, so a small Windows program of ours (the relay) runs
// in the prefix, owns \\.\pipe\<name> there and joins each client to a pipe listener of this
// process. Through that listener a pipe server sees what a pipe of its own would show: one
// client at a time, its bytes in order, its end, the next client.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/pipes/pipe_listener.h"
#include "platform/processes/process_launcher.h"
#include "platform/processes/wine_environment.h"

namespace platform {

// A running relay. It never outlives this object, nor this process.
class IPipeRelay {
public:
    virtual ~IPipeRelay() = default;

    // The server end of the relay's pipe, for one pipe server: each instance it creates is the
    // relay's instance of \\.\pipe\<name> in the prefix. Call it once.
    virtual std::unique_ptr<IPipeListener> Listener() = 0;

    // Blocks until the relay's first instance of the pipe waits for a client. Nothing then, or
    // the reason why it never will (the relay could not be joined, ended, or could not make the
    // pipe).
    virtual std::optional<std::string> WaitUntilListening() = 0;

    // Ends the relay and its pipe; that end is not reported. A second call does nothing.
    virtual void Stop() = 0;
};

class IPipeRelays {
public:
    virtual ~IPipeRelays() = default;

    // Starts a relay for the pipe `name` (a plain name, as for MakePipeListener) under Wine in
    // `wine`. `ended` is called once, on a thread of the relay, with the reason, when the relay
    // ends without being stopped. Throws ProcessError when the relay cannot be started.
    virtual std::shared_ptr<IPipeRelay> Start(
        const std::string& name, const WineEnvironment& wine,
        std::function<void(const std::string& why)> ended) = 0;
};

// How a relay reaches this process: through a socketpair it inherits (a loopback connection only
// where the relay cannot open it), or always through loopback.
enum class RelayLink { Socketpair, Loopback };

// The file name of our pipe relay, which the build puts beside the executable.
inline constexpr char kPipeRelayProgramFile[] = "vorlix-lumo-pipe-relay.exe";

// Relays run from the Windows program `relayProgram`.
std::unique_ptr<IPipeRelays> MakePipeRelays(std::filesystem::path relayProgram,
                                            RelayLink link = RelayLink::Socketpair);

}  // namespace platform
