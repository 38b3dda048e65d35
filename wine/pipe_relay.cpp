// The overlay's pipe relay. It runs under Wine in the game's prefix, where the overlay program
// looks for its named pipe, and owns \\.\pipe\<name> there on behalf of our native program,
// which it reaches through its link (wine/relay_link.h):
//
//   vorlix-lumo-pipe-relay.exe <pipe name> [--socket <inherited descriptor>]
//
// It makes an instance of the pipe when the native side asks (duplex, message mode, at most one
// instance, no remote clients, overlapped I/O, default buffers and security), reports the
// client's connection, its bytes and its end, writes what the native side sends, and closes the
// instance when told. It decides nothing itself (wine/pipe_relay_protocol.h). When its link
// ends, because our program closed it or exited, the relay ends too.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "wine/pipe_relay_protocol.h"
#include "wine/relay_link.h"

namespace pipe_relay {
namespace {

// A read takes up to a whole frame, so a long line of the client arrives in few frames.
constexpr DWORD kPipeReadSize = kMaxPayload;

void Complain(const std::string& text) {
    const std::string line = "vorlix-lumo-pipe-relay: " + text + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

std::string ErrorText(const char* what, DWORD error) {
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

bool ReadExactly(Link& link, char* buffer, std::size_t size) {
    while (size > 0) {
        const std::size_t count = link.Read(buffer, size);
        if (count == 0) {
            return false;
        }
        buffer += count;
        size -= count;
    }
    return true;
}

bool WriteFrame(Link& link, FrameKind kind, std::uint32_t instance, std::string_view payload) {
    const auto header = EncodeHeader({kind, instance, static_cast<std::uint32_t>(payload.size())});
    std::string frame(header.begin(), header.end());
    frame.append(payload);
    return link.Write(frame.data(), frame.size());
}

// A lock whose waits Wine keeps off its server (an SRW lock), unlike the C++ library's mutex
// here: the relay's two threads meet on it for every line.
class Lock {
public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};

struct Command {
    FrameKind kind{};
    std::uint32_t instance = 0;
    std::string payload;
    bool linkEnded = false;
};

// Frames of the native side for the relay's loop, handed over from the link's reader.
class CommandQueue {
public:
    CommandQueue() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~CommandQueue() { CloseHandle(event_); }
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    HANDLE Event() const { return event_; }

    void Push(Command command) {
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        SetEvent(event_);
    }

    // Makes the loop look again without a command.
    void Wake() { SetEvent(event_); }

    std::deque<Command> TakeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(commands_, {});
    }

private:
    HANDLE event_;
    Lock mutex_;
    std::deque<Command> commands_;
};

// One overlapped operation on the pipe instance. Its event is signalled when it completes and
// stays so until the next operation begins, which resets it.
class Operation {
public:
    Operation() { overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Operation() { CloseHandle(overlapped_.hEvent); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    OVERLAPPED* Begin() {
        const HANDLE event = overlapped_.hEvent;
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event;
        pending_ = true;
        return &overlapped_;
    }
    void Abandon() { pending_ = false; }
    bool Pending() const { return pending_; }
    bool Done() const { return pending_ && HasOverlappedIoCompleted(&overlapped_); }
    HANDLE Event() const { return overlapped_.hEvent; }

    // The finished operation's outcome: true (with the byte count) or false with the error.
    bool Finish(HANDLE pipe, DWORD& count, DWORD& error, bool wait = false) {
        pending_ = false;
        count = 0;
        const BOOL ok = GetOverlappedResult(pipe, &overlapped_, &count, wait ? TRUE : FALSE);
        error = ok ? ERROR_SUCCESS : GetLastError();
        return ok;
    }

private:
    OVERLAPPED overlapped_{};
    bool pending_ = false;
};

// The pipe's instance on behalf of the native side. Two threads share it: the link's reader
// writes to the pipe as soon as a frame asks for it (a write that cannot finish at once, because
// the client does not read, is left to the loop), and the loop (Run) does everything else: it
// makes and closes the instance and reads the client's bytes.
class Relay {
public:
    Relay(std::wstring pipePath, Link& link)
        : path_(std::move(pipePath)), link_(link), readBuffer_(kPipeReadSize) {}

    // Reads the native side's frames until the link ends. On the link's reader thread.
    void ReadLink() {
        for (;;) {
            char header[kHeaderSize];
            if (!ReadExactly(link_, header, kHeaderSize)) {
                break;
            }
            const FrameHeader frame = DecodeHeader(header);
            if (frame.length > kMaxPayload) {
                Complain("the link sent a frame that is too long");
                break;
            }
            std::string payload(frame.length, '\0');
            if (!ReadExactly(link_, payload.data(), payload.size())) {
                break;
            }
            if (frame.kind == FrameKind::Send) {
                std::lock_guard lock(pipeLock_);
                Send(frame.instance, std::move(payload));
            } else {
                queue_.Push({frame.kind, frame.instance, std::move(payload)});
            }
        }
        Command end;
        end.linkEnded = true;
        queue_.Push(std::move(end));
    }

    // Serves the native side until the link ends; the exit code.
    int Run() {
        while (!linkBroken_) {
            HANDLE waits[4];
            DWORD count = 0;
            bool anyDone = false;
            waits[count++] = queue_.Event();
            for (const Operation* operation : {&connect_, &read_}) {
                if (operation->Pending()) {
                    waits[count++] = operation->Event();
                    anyDone = anyDone || operation->Done();
                }
            }
            {
                std::lock_guard lock(pipeLock_);
                if (write_.Pending()) {
                    waits[count++] = write_.Event();
                    anyDone = anyDone || write_.Done();
                }
            }
            WaitForMultipleObjects(count, waits, FALSE, anyDone ? 0 : INFINITE);
            for (Command& command : queue_.TakeAll()) {
                if (command.linkEnded) {
                    CloseInstance();
                    return 0;
                }
                Handle(command);
            }
            if (connect_.Done()) FinishConnect();
            {
                std::lock_guard lock(pipeLock_);
                if (write_.Done()) FinishWrite();
            }
            if (read_.Done()) FinishRead();
            StartRead();
        }
        CloseInstance();
        return 1;
    }

private:
    void Report(FrameKind kind, std::uint32_t instance, std::string_view payload = {}) {
        std::lock_guard lock(linkLock_);
        if (!linkBroken_ && !WriteFrame(link_, kind, instance, payload)) {
            linkBroken_ = true;
        }
    }
    void Report(FrameKind kind, std::string_view payload = {}) { Report(kind, instance_, payload); }

    bool IsOpen() const { return pipe_ != INVALID_HANDLE_VALUE; }

    void Handle(const Command& command) {
        switch (command.kind) {
            case FrameKind::Listen:
                Listen(command.instance);
                break;
            case FrameKind::Close:
                if (command.instance == instance_) CloseInstance();
                break;
            case FrameKind::Window:
                if (command.instance == instance_ && command.payload.size() == 4) {
                    room_ += GetUint32(command.payload.data());
                }
                break;
            default:
                Complain("the link sent an unknown frame");
                linkBroken_ = true;
                break;
        }
    }

    void Listen(std::uint32_t instance) {
        if (IsOpen()) {
            Report(FrameKind::ListenFailed, instance, "an instance of the pipe is still open");
            return;
        }
        const HANDLE pipe = CreateNamedPipeW(
            path_.c_str(),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            0, 0, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) {
            Report(FrameKind::ListenFailed, instance,
                   ErrorText("the pipe cannot be created", GetLastError()));
            return;
        }
        {
            std::lock_guard lock(pipeLock_);
            pipe_ = pipe;
            instance_ = instance;
            connected_ = false;
        }
        room_ = kWindow;
        const BOOL ok = ConnectNamedPipe(pipe_, connect_.Begin());
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            Report(FrameKind::Listening);
            return;
        }
        connect_.Abandon();
        if (ok || error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
            Report(FrameKind::Listening);
            ClientConnected(error == ERROR_NO_DATA);
            return;
        }
        CloseInstance();
        Report(FrameKind::ListenFailed, instance,
               ErrorText("cannot wait for a client of the pipe", error));
    }

    void FinishConnect() {
        DWORD count = 0;
        DWORD error = 0;
        const bool ok = connect_.Finish(pipe_, count, error);
        // A client that connected and left at once is reported as such: the native side then
        // closes this instance and makes the next.
        ClientConnected(!ok);
    }

    void ClientConnected(bool alreadyGone) {
        {
            std::lock_guard lock(pipeLock_);
            connected_ = true;
        }
        Report(FrameKind::Connected);
        if (alreadyGone) Report(FrameKind::Gone);
        gone_ = alreadyGone;
    }

    void StartRead() {
        if (!IsOpen() || !connected_ || gone_ || read_.Pending() || room_ == 0) {
            return;
        }
        const DWORD size = static_cast<DWORD>(std::min<std::uint64_t>(kPipeReadSize, room_));
        if (!ReadFile(pipe_, readBuffer_.data(), size, nullptr, read_.Begin())) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) {
                read_.Abandon();
                ClientGone();
            }
        }
    }

    void FinishRead() {
        DWORD count = 0;
        DWORD error = 0;
        // A message longer than the buffer arrives in pieces (ERROR_MORE_DATA): its bytes are
        // the same stream.
        if (!read_.Finish(pipe_, count, error) && error != ERROR_MORE_DATA) {
            ClientGone();
            return;
        }
        if (count > 0) {
            room_ -= std::min<std::uint64_t>(room_, count);
            Report(FrameKind::Received, std::string_view(readBuffer_.data(), count));
        }
    }

    void ClientGone() {
        if (!gone_) {
            gone_ = true;
            Report(FrameKind::Gone);
        }
    }

    // On the link's reader thread, so that a reply goes out without waiting for the loop.
    void Send(std::uint32_t instance, std::string bytes) {
        if (instance != instance_ || !IsOpen() || !connected_) {
            Report(FrameKind::SendFailed, instance, "the pipe has no client");
            return;
        }
        if (write_.Pending()) {
            Report(FrameKind::SendFailed, instance, "a send is still going on");
            return;
        }
        writeBuffer_ = std::move(bytes);
        if (WriteFile(pipe_, writeBuffer_.data(), static_cast<DWORD>(writeBuffer_.size()), nullptr,
                      write_.Begin())) {
            FinishWrite();  // done at once, as it is while the client waits for it
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING) {
            write_.Abandon();
            Report(FrameKind::SendFailed, ErrorText("the pipe write failed", error));
            return;
        }
        // The loop finishes it; it must wait for it from now on.
        queue_.Wake();
    }

    void FinishWrite() {
        DWORD count = 0;
        DWORD error = 0;
        const bool ok = write_.Finish(pipe_, count, error);
        if (ok && count == writeBuffer_.size()) {
            Report(FrameKind::Sent);
        } else {
            Report(FrameKind::SendFailed, ErrorText("the pipe write failed", error));
        }
    }

    // Ends what is still going on, disconnects the client and closes the instance.
    void CloseInstance() {
        std::lock_guard lock(pipeLock_);
        if (!IsOpen()) {
            return;
        }
        CancelIoEx(pipe_, nullptr);
        for (Operation* operation : {&connect_, &read_, &write_}) {
            if (operation->Pending()) {
                DWORD count = 0;
                DWORD error = 0;
                operation->Finish(pipe_, count, error, true);
            }
        }
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
        connected_ = false;
        gone_ = false;
    }

    const std::wstring path_;
    Link& link_;
    CommandQueue queue_;
    Lock linkLock_;  // one frame at a time on the link
    std::atomic<bool> linkBroken_{false};

    // Guards what the link's reader shares with the loop: the instance (changed only by the
    // loop, read by both) and the write. Taken before linkLock_. The loop's own operations
    // (connect, read) and the room are the loop's alone.
    Lock pipeLock_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::uint32_t instance_ = 0;
    bool connected_ = false;
    bool gone_ = false;
    std::uint64_t room_ = 0;
    Operation connect_;
    Operation read_;
    Operation write_;
    std::vector<char> readBuffer_;
    std::string writeBuffer_;
};

bool IsPlainPipeName(const std::wstring& name) {
    return !name.empty() && name.size() <= 200 && name.find_first_of(L"\\/") == std::wstring::npos;
}

int Run() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(argv + 1, argv + count);
    LocalFree(argv);
    if (arguments.empty() || !IsPlainPipeName(arguments[0])) {
        Complain("usage: vorlix-lumo-pipe-relay.exe <pipe name> [--socket <descriptor>]");
        return 2;
    }
    int descriptor = -1;
    if (arguments.size() == 3 && arguments[1] == L"--socket") {
        descriptor = _wtoi(arguments[2].c_str());
    }

    std::string failure;
    const std::unique_ptr<Link> link = OpenLink(descriptor, failure);
    if (!link) {
        Complain("no link to the program: " + failure);
        return 3;
    }
    if (!WriteFrame(*link, FrameKind::Hello, 0, {})) {
        return 3;
    }
    Relay relay(L"\\\\.\\pipe\\" + arguments[0], *link);
    std::thread([&relay] { relay.ReadLink(); }).detach();
    // The link's reader may still wait on the link: ending the process here ends it, before
    // the link and the queue it uses are gone.
    ExitProcess(static_cast<UINT>(relay.Run()));
}

}  // namespace
}  // namespace pipe_relay

int main() {
    return pipe_relay::Run();
}
