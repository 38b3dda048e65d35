/*
 * Serves one pipe client at a time from background tasks. AcceptLoop creates a pipe instance,
 * waits for a client, marks it active and starts HandleClient, which cuts what it reads into lines
 * and passes them to the line handler; SendAsync writes from the caller's thread through the
 * active client's writer. The tasks hold the shared Core rather than the IpcServer, so their state
 * outlives the server object. Stop is final: its stop request ends the accept loop and closes the
 * connected pipe.
 */
#include "host/overlay/ipc_server.h"

#include <array>
#include <chrono>
#include <optional>

#include "host/overlay/line_splitter.h"

namespace host {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kReadBufferSize = 4096;

// Disconnects and closes a pipe; a failure changes nothing.
void SafeClose(platform::IPipeConnection& pipe) {
    // This also runs inside a stop callback, where an escaping exception would end the program
    // through std::terminate.
    try {
        pipe.Close();
    } catch (...) {
    }
}

// Writes whole lines to one client, one line at a time.
class PipeLineWriter {
public:
    explicit PipeLineWriter(std::shared_ptr<platform::IPipeConnection> pipe)
        : pipe_(std::move(pipe)) {}

    void WriteByteOrderMark() {
        std::lock_guard lock(writeLock_);
        pipe_->Write(kByteOrderMark);
    }

    // Writes `message` and CR LF in one piece; false when `cancel` came first. Throws PipeError
    // when the write fails.
    bool WriteLine(std::string_view message, const std::stop_token& cancel) {
        std::string line;
        line.reserve(message.size() + 2);
        line.append(message).append("\r\n");
        std::lock_guard lock(writeLock_);
        // Asked only once the lock is held, so a cancel that came while another line was being
        // written still counts.
        if (cancel.stop_requested()) {
            return false;
        }
        pipe_->Write(line);
        return true;
    }

private:
    std::shared_ptr<platform::IPipeConnection> pipe_;
    std::mutex writeLock_;
};

}  // namespace

struct IpcServer::Core {
    Core(std::string name, std::unique_ptr<platform::IPipeListener> pipeListener,
         std::shared_ptr<shared::ILogger<IpcServer>> logger)
        : pipeName(std::move(name)), listener(std::move(pipeListener)), log(std::move(logger)) {}

    const std::string pipeName;
    const std::unique_ptr<platform::IPipeListener> listener;
    const std::shared_ptr<shared::ILogger<IpcServer>> log;
    std::stop_source stopSource;
    LineHandler lineReceived;  // copied from LineReceived by Start

    // Guards the choice of the connected client and its writer; never held during I/O. The
    // client stays the active one until its handling has ended, also after it disconnected.
    std::mutex clientLock;
    std::shared_ptr<platform::IPipeInstance> activeClient;
    std::shared_ptr<PipeLineWriter> activeWriter;

    static void AcceptLoop(const std::shared_ptr<Core>& self);
    static void HandleClient(const std::shared_ptr<Core>& self,
                             const std::shared_ptr<platform::IPipeInstance>& pipe);

    bool HasActiveClient() {
        std::lock_guard lock(clientLock);
        return activeClient != nullptr;
    }

    bool TrySetActiveClient(const std::shared_ptr<platform::IPipeInstance>& pipe) {
        std::lock_guard lock(clientLock);
        if (activeClient) {
            return false;
        }
        activeClient = pipe;
        return true;
    }

    void ClearActive(const std::shared_ptr<platform::IPipeInstance>& pipe) {
        std::lock_guard lock(clientLock);
        if (activeClient == pipe) {
            activeClient.reset();
            activeWriter.reset();
        }
    }

    void Dispatch(const std::string& line) {
        if (!lineReceived) {
            return;
        }
        try {
            lineReceived(line);
        } catch (...) {
            // A line that cannot be handled is dropped; the next one is read.
        }
    }
};

void IpcServer::Core::AcceptLoop(const std::shared_ptr<Core>& self) {
    const std::stop_token stop = self->stopSource.get_token();
    while (!stop.stop_requested()) {
        // The pipe has one instance: a new one is made only once the last client's lines are all
        // handled and its instance is closed.
        if (self->HasActiveClient()) {
            if (!SleepUnlessStopped(100ms, stop)) {
                break;
            }
            continue;
        }
        // A pipe that cannot be created ends the loop: no further client is let in.
        const std::shared_ptr<platform::IPipeInstance> pipe = self->listener->CreateInstance();
        // CreateInstance stands outside this try, so its failure leaves the loop, whereas a failed
        // wait closes only this instance and the loop goes on with a new one.
        try {
            if (!pipe->WaitForConnection(stop)) {
                SafeClose(*pipe);
                break;
            }
            if (!self->TrySetActiveClient(pipe)) {
                SafeClose(*pipe);
                continue;
            }
            BackgroundTask::Run([self, pipe] { HandleClient(self, pipe); });
        } catch (...) {
            SafeClose(*pipe);
        }
    }
}

void IpcServer::Core::HandleClient(const std::shared_ptr<Core>& self,
                                   const std::shared_ptr<platform::IPipeInstance>& pipe) {
    const std::stop_token stop = self->stopSource.get_token();
    // Closes the pipe from the stopping thread, because the loop below may be waiting in Read and
    // would not see the stop request. If the stop came earlier, the callback runs right here. Its
    // destructor waits for a callback still running, so the reference to pipe stays good.
    const std::stop_callback closeOnStop(stop, [&pipe] { SafeClose(*pipe); });
    try {
        auto writer = std::make_shared<PipeLineWriter>(pipe);
        writer->WriteByteOrderMark();
        {
            // The writer is published only after the byte-order mark is out, so no SendAsync can
            // put a line before it.
            std::lock_guard lock(self->clientLock);
            if (self->activeClient == pipe) {
                self->activeWriter = writer;
            }
        }
        LineSplitter lines;
        std::array<char, kReadBufferSize> buffer{};
        for (;;) {
            std::optional<std::string> line;
            // Takes all the complete lines before the next read, so that PendingSize below
            // measures nothing but the unfinished line.
            while (!stop.stop_requested() && (line = lines.TakeLine())) {
                self->Dispatch(*line);
            }
            if (stop.stop_requested()) {
                break;
            }
            if (lines.PendingSize() > kMaxLineSize) {
                if (self->log) {
                    // The limit is 16 << 20 = 16777216 bytes; the shift back by 20 puts 16 in the
                    // log entry.
                    self->log->LogWarning(
                        "The overlay's pipe client was dropped: it sent more than " +
                        std::to_string(kMaxLineSize >> 20) + " MiB without a line end.");
                }
                break;
            }
            const std::size_t count = pipe->Read(buffer);
            if (count == 0) {
                // The client has closed its end: a last line without a line end, such as "abc", is
                // still handled.
                line = lines.TakeRest();
                if (line && !stop.stop_requested()) {
                    self->Dispatch(*line);
                }
                break;
            }
            lines.Append(std::string_view(buffer.data(), count));
        }
    } catch (...) {
        // A failed read ends the connection without a report.
    }
    // Close first, then clear: once ClearActive has run, AcceptLoop may create the next instance,
    // and the pipe has room for one only.
    SafeClose(*pipe);
    self->ClearActive(pipe);
}

// The name and the log are copied, not moved, because the order in which arguments are evaluated
// is unspecified: a move could empty the name before MakePipeListener reads it.
IpcServer::IpcServer(std::string pipeName, std::shared_ptr<shared::ILogger<IpcServer>> log)
    : IpcServer(pipeName,
                platform::MakePipeListener(pipeName,
                                           [log](const std::string& note) {
                                               if (log) log->LogInformation(note);
                                           }),
                log) {}

IpcServer::IpcServer(std::string pipeName, std::unique_ptr<platform::IPipeListener> listener,
                     std::shared_ptr<shared::ILogger<IpcServer>> log)
    : core_(std::make_shared<Core>(std::move(pipeName), std::move(listener), std::move(log))) {}

IpcServer::~IpcServer() {
    Stop();
}

const std::string& IpcServer::PipeName() const {
    return core_->pipeName;
}

void IpcServer::Start() {
    std::lock_guard lock(startLock_);
    if (started_ || core_->stopSource.stop_requested()) {
        return;
    }
    started_ = true;
    // Copied before the task starts, so the client tasks read it without a lock; a handler
    // assigned to LineReceived later has no effect.
    core_->lineReceived = LineReceived;
    acceptLoop_ = BackgroundTask::Run([core = core_] { Core::AcceptLoop(core); });
}

bool IpcServer::SendAsync(std::string_view message, std::stop_token cancel) {
    std::shared_ptr<PipeLineWriter> writer;
    {
        // The lock covers only the copy of the pointer. The write happens outside it, so a slow
        // client does not hold up AcceptLoop or Stop at this lock, and the copy keeps the writer
        // alive if the client ends meanwhile.
        std::lock_guard lock(core_->clientLock);
        writer = core_->activeWriter;
    }
    if (!writer) {
        return false;
    }
    try {
        return writer->WriteLine(message, cancel);
    } catch (...) {
        return false;
    }
}

void IpcServer::Stop() {
    if (!core_->stopSource.request_stop()) {
        return;
    }
    std::shared_ptr<platform::IPipeInstance> client;
    {
        std::lock_guard lock(core_->clientLock);
        client = core_->activeClient;
    }
    if (client) {
        SafeClose(*client);
    }
    BackgroundTask acceptLoop;
    {
        // A Start that had passed its check before the stop request holds this lock until its task
        // is stored, so the copy is the task to wait for. The wait itself runs without the lock.
        std::lock_guard lock(startLock_);
        acceptLoop = acceptLoop_;
    }
    acceptLoop.WaitFor(2000ms);
}

}  // namespace host
