/*
 * Drains a pipe on a background thread into a buffer from which the test takes bytes or lines with
 * a timeout. The mutex guards the buffer and the end flag, and the reader signals each change to
 * both, so waiting callers recheck their condition.
 */
#include "tests/support/pipe_client.h"

#include <array>

namespace lumo_test {

std::unique_ptr<PipeClient> PipeClient::Connect(const std::string& name,
                                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tries at least once, even with a zero timeout; after the deadline the last PipeError reaches
    // the caller.
    for (;;) {
        try {
            return std::make_unique<PipeClient>(platform::ConnectToPipe(name));
        } catch (const platform::PipeError&) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
}

// The thread starts inside the initializer list and uses the connection, mutex, condition and
// buffer at once, so these must be constructed before it.
PipeClient::PipeClient(std::unique_ptr<platform::IPipeConnection> connection)
    : connection_(std::move(connection)), reader_([this] { ReadLoop(); }) {}

PipeClient::~PipeClient() {
    // Closing comes before the join because the reader leaves its loop only when a read fails or
    // returns nothing.
    Close();
    reader_.join();
}

void PipeClient::ReadLoop() {
    std::array<char, 4096> buffer{};
    for (;;) {
        std::size_t count = 0;
        try {
            // Read without the lock, so callers can take data meanwhile. A PipeError leaves the
            // count at 0 and is handled as the end.
            count = connection_->Read(buffer);
        } catch (const platform::PipeError&) {
        }
        std::lock_guard lock(mutex_);
        if (count == 0) {
            ended_ = true;
            changed_.notify_all();
            return;
        }
        received_.append(buffer.data(), count);
        changed_.notify_all();
    }
}

void PipeClient::Send(std::string_view bytes) {
    connection_->Write(bytes);
}

// On timeout or end it returns what there is, perhaps nothing. With "abcde" buffered, a count of 3
// takes "abc" and leaves "de".
std::string PipeClient::ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return received_.size() >= count || ended_; });
    std::string bytes = received_.substr(0, count);
    received_.erase(0, bytes.size());
    return bytes;
}

std::optional<std::string> PipeClient::ReadLine(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::size_t end = std::string::npos;
    changed_.wait_for(lock, timeout, [&] {
        end = received_.find("\r\n");
        return end != std::string::npos || ended_;
    });
    // An unfinished line stays buffered, so a later call can still complete it.
    if (end == std::string::npos) {
        return std::nullopt;
    }
    std::string line = received_.substr(0, end);
    // Drops the line and its two end characters: "ok\r\nne" yields "ok" and leaves "ne".
    received_.erase(0, end + 2);
    return line;
}

// Unread bytes do not delay this; they can still be taken afterwards.
bool PipeClient::WaitForEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_; });
}

std::string PipeClient::Pending() {
    std::lock_guard lock(mutex_);
    return received_;
}

void PipeClient::Close() {
    connection_->Close();
}

}  // namespace lumo_test
