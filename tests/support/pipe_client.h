#pragma once
// The client end of a pipe, as a test drives it: what the server sends is collected in the
// background and read back with time limits, so a broken server fails a test instead of
// hanging it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/pipes/pipe_listener.h"

namespace lumo_test {

using namespace std::chrono_literals;

class PipeClient {
public:
    // Connects to the pipe `name`, trying again until `timeout` has passed; throws the last
    // PipeError when no connection could be made.
    static std::unique_ptr<PipeClient> Connect(const std::string& name,
                                               std::chrono::milliseconds timeout = 5s);

    explicit PipeClient(std::unique_ptr<platform::IPipeConnection> connection);
    ~PipeClient();
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    void Send(std::string_view bytes);

    // Waits for `count` bytes; returns them (fewer when the time ran out or the stream ended).
    std::string ReadBytes(std::size_t count, std::chrono::milliseconds timeout = 5s);

    // Waits for the next line ended by CR LF; returns it without the line end, or nothing.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 5s);

    // Waits until the server has closed the connection; true when it did.
    bool WaitForEnd(std::chrono::milliseconds timeout = 5s);

    // Everything received and not yet read.
    std::string Pending();

    void Close();

private:
    void ReadLoop();

    std::unique_ptr<platform::IPipeConnection> connection_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
    bool ended_ = false;
    std::thread reader_;
};

}  // namespace lumo_test
