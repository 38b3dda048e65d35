// A Windows stand-in for the overlay program, run under Wine: it talks to \\.\pipe\<name> as the
// overlay does and records what happens. It takes the overlay's own options (the pipe's name
// from "--ipc") and, optionally, "--script <file>" and "--record <file>"; without them both
// files are beside the program:
//   overlay-script.txt  lines to send to the pipe, one a line (sent with CR LF), and commands:
//                       "@expect N"   read until N lines have come in all (10 s at most),
//                       "@wait"       read until the pipe ends, then end (also the script's end),
//                       "@exit"       end at once,
//                       "@second"     try to connect a second client while connected,
//                       "@reconnect"  close the connection and connect again,
//                       "@close"      close the connection and go on with the script,
//                       "@sleep MS"   wait,
//                       "@flood MIB"  send MIB mebibytes without a line end,
//                       "@listen"     show the overlay's window and ask for the key listener
//                                     with its handle, as the overlay does;
//   overlay-record.txt  "arg <value>" for each argument, "byte-order mark" when a connection's
//                       first bytes were EF BB BF, "recv <line>" for each line received, "end"
//                       when the pipe ended, "second: busy|connected|error N", "flood: sent" or
//                       "flood: broken", "error <what>" when something went wrong.
// The record is the same as the native stand-in's (tests/support/test_overlay.cpp), so a test
// reads either. This one adds what only a Windows program can tell: "parent <what>" when
// "--parentHwnd" is given, for the window it names ("none" for 0, "not a window" when the prefix
// has no such window, otherwise "<window class> of <program file name>" of the window and of the
// process that owns it), and "window <X11 window>" of the overlay's window once "@listen" has
// shown it.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// The file name of the program that runs `process`; empty when it cannot be read.
std::wstring ProgramFileOf(DWORD process) {
    const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle == nullptr) return {};
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    std::wstring file;
    if (QueryFullProcessImageNameW(handle, 0, path, &size)) file.assign(path, size);
    CloseHandle(handle);
    return file.substr(file.find_last_of(L"\\/") + 1);
}

// The window given as the overlay's parent, as the record names it.
std::string DescribeParent(const std::wstring& value) {
    const long long number = std::wcstoll(value.c_str(), nullptr, 10);
    if (number == 0) return "none";
    const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(number));
    if (!IsWindow(window)) return "not a window";
    wchar_t windowClass[256] = L"";
    GetClassNameW(window, windowClass, 256);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return Utf8(windowClass) + " of " + Utf8(ProgramFileOf(process));
}

// The overlay's own window: a small popup on a thread of its own that keeps its messages going.
class OverlayWindow {
public:
    // Shows it once; nothing when it cannot be made.
    HWND Show() {
        if (window_ != nullptr) return window_;
        shown_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CloseHandle(CreateThread(nullptr, 0, &OverlayWindow::Thread, this, 0, nullptr));
        WaitForSingleObject(shown_, 10000);
        CloseHandle(shown_);
        return window_;
    }

private:
    static DWORD WINAPI Thread(void* self) {
        auto& overlay = *static_cast<OverlayWindow*>(self);
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"LumoTestOverlay";
        RegisterClassW(&windowClass);
        overlay.window_ =
            CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"Overlay", WS_POPUP, 80, 80,
                            160, 120, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (overlay.window_ != nullptr) {
            ShowWindow(overlay.window_, SW_SHOW);
            UpdateWindow(overlay.window_);
        }
        SetEvent(overlay.shown_);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        return 0;
    }

    HANDLE shown_ = nullptr;
    HWND window_ = nullptr;
};

// Lines appended to a file, each by its own open and close, so a reader always sees whole lines.
class Record {
public:
    explicit Record(std::wstring path) : path_(std::move(path)) {}
    void Write(const std::string& line) const {
        const HANDLE file = CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        const std::string text = line + "\n";
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
    }

private:
    std::wstring path_;
};

std::vector<std::string> ReadScript(const std::wstring& path) {
    std::vector<std::string> lines;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &count, nullptr) && count > 0) {
        text.append(buffer, count);
    }
    CloseHandle(file);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The client end of the pipe, with overlapped reads so that every wait has a limit.
class PipeClient {
public:
    ~PipeClient() { Close(); }

    // Connects, trying again while the pipe is missing or busy, until `timeout` has passed.
    // The error of the last try, or ERROR_SUCCESS.
    DWORD Connect(const std::wstring& path, std::chrono::milliseconds timeout) {
        Close();
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const DWORD error = TryConnect(path);
            if (error == ERROR_SUCCESS ||
                (error != ERROR_FILE_NOT_FOUND && error != ERROR_PIPE_BUSY) ||
                Clock::now() >= deadline) {
                return error;
            }
            Sleep(10);
        }
    }

    // One attempt: ERROR_SUCCESS, or why it failed.
    DWORD TryConnect(const std::wstring& path) {
        const HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return GetLastError();
        if (pipe_ == INVALID_HANDLE_VALUE) {
            pipe_ = pipe;
            pending_.clear();
            ended_ = false;
        } else {
            CloseHandle(pipe);
        }
        return ERROR_SUCCESS;
    }

    bool Connected() const { return pipe_ != INVALID_HANDLE_VALUE; }

    void Close() {
        if (pipe_ != INVALID_HANDLE_VALUE) {
            CloseHandle(pipe_);
            pipe_ = INVALID_HANDLE_VALUE;
        }
    }

    bool Send(const char* bytes, std::size_t size) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        BOOL ok = WriteFile(pipe_, bytes, static_cast<DWORD>(size), nullptr, &overlapped);
        if (ok || GetLastError() == ERROR_IO_PENDING) {
            ok = GetOverlappedResult(pipe_, &overlapped, &written, TRUE);
        }
        CloseHandle(overlapped.hEvent);
        return ok && written == size;
    }
    bool Send(const std::string& bytes) { return Send(bytes.data(), bytes.size()); }

    // Waits for `count` bytes; fewer when the time ran out or the pipe ended.
    std::string ReadBytes(std::size_t count, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (pending_.size() < count && Fill(deadline)) {
        }
        std::string bytes = pending_.substr(0, count);
        pending_.erase(0, bytes.size());
        return bytes;
    }

    // The next line ended by CR LF, without its end; nothing when the time ran out or the pipe
    // ended first (Ended() tells which).
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const std::size_t end = pending_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                return line;
            }
            if (!Fill(deadline)) return std::nullopt;
        }
    }

    bool Ended() const { return ended_ || pipe_ == INVALID_HANDLE_VALUE; }

private:
    // Reads what arrives before `deadline`; false when nothing more will come by then.
    bool Fill(Clock::time_point deadline) {
        if (ended_ || pipe_ == INVALID_HANDLE_VALUE) return false;
        char buffer[65536];
        OVERLAPPED overlapped{};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD count = 0;
        BOOL ok = ReadFile(pipe_, buffer, sizeof(buffer), nullptr, &overlapped);
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(std::max<long long>(
                                                           0, left.count()))) != WAIT_OBJECT_0) {
                CancelIoEx(pipe_, &overlapped);
            }
            ok = GetOverlappedResult(pipe_, &overlapped, &count, TRUE);
            error = ok ? ERROR_SUCCESS : GetLastError();
        } else if (ok || error == ERROR_MORE_DATA) {
            ok = GetOverlappedResult(pipe_, &overlapped, &count, TRUE);
            error = ok ? ERROR_SUCCESS : GetLastError();
        }
        CloseHandle(overlapped.hEvent);
        if (ok || error == ERROR_MORE_DATA) {
            pending_.append(buffer, count);
            return true;
        }
        if (error == ERROR_OPERATION_ABORTED) return false;  // the time ran out
        ended_ = true;
        return false;
    }

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    std::string pending_;
    bool ended_ = false;
};

class Overlay {
public:
    Overlay(std::wstring pipePath, Record record)
        : path_(std::move(pipePath)), record_(std::move(record)) {}

    // Runs the script; the exit code.
    int Run(const std::vector<std::string>& script) {
        if (!Connect()) return 2;
        for (const std::string& line : script) {
            if (line == "@exit") return 0;
            if (line == "@wait") break;
            if (!Step(line)) return 0;
        }
        Receive(std::nullopt);
        return 0;
    }

private:
    bool Connect() {
        const DWORD error = pipe_.Connect(path_, 10s);
        if (error != ERROR_SUCCESS) {
            record_.Write("error cannot connect (error " + std::to_string(error) + ")");
            return false;
        }
        if (pipe_.ReadBytes(3, 10s) != "\xEF\xBB\xBF") {
            record_.Write("error no byte-order mark");
            return false;
        }
        record_.Write("byte-order mark");
        return true;
    }

    // One line of the script; false when the script ends here.
    bool Step(const std::string& line) {
        if (line.starts_with("@expect ")) return Receive(std::stoi(line.substr(8)));
        if (line.starts_with("@sleep ")) {
            Sleep(static_cast<DWORD>(std::stoul(line.substr(7))));
            return true;
        }
        if (line == "@second") {
            PipeClient second;
            const DWORD error = second.TryConnect(path_);
            record_.Write(error == ERROR_SUCCESS     ? "second: connected"
                          : error == ERROR_PIPE_BUSY ? "second: busy"
                                                     : "second: error " + std::to_string(error));
            return true;
        }
        if (line == "@close") {
            pipe_.Close();
            return true;
        }
        if (line == "@reconnect") {
            pipe_.Close();
            return Connect();
        }
        if (line == "@listen") {
            const HWND window = window_.Show();
            if (window == nullptr) {
                record_.Write("error no window");
                return false;
            }
            const auto x11 =
                reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
            record_.Write("window " + std::to_string(x11));
            const auto handle = static_cast<long long>(reinterpret_cast<INT_PTR>(window));
            return Step(R"({"Identifier":"startlistener","Value":)" + std::to_string(handle) + "}");
        }
        if (line.starts_with("@flood ")) {
            const std::string chunk(65536, 'x');
            const long long chunks = std::stoll(line.substr(7)) * 16;
            bool sent = true;
            for (long long i = 0; i < chunks && sent; ++i) sent = pipe_.Send(chunk);
            record_.Write(sent ? "flood: sent" : "flood: broken");
            return true;
        }
        if (!pipe_.Send(line + "\r\n")) {
            record_.Write("error cannot send");
            return false;
        }
        return true;
    }

    // Reads and records lines until `count` have come in all, or until the pipe ends when
    // `count` is nothing. False when the pipe ended or the time ran out first.
    bool Receive(std::optional<int> count) {
        while (!count || received_ < *count) {
            const auto line = pipe_.ReadLine(count ? std::chrono::milliseconds(10s) : 24h);
            if (!line) {
                record_.Write(pipe_.Ended() ? "end" : "error no line came");
                return false;
            }
            record_.Write("recv " + *line);
            ++received_;
        }
        return true;
    }

    std::wstring path_;
    Record record_;
    PipeClient pipe_;
    OverlayWindow window_;
    int received_ = 0;
};

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH * 4];
    const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    const std::wstring file(path, size);
    return file.substr(0, file.find_last_of(L"\\/") + 1);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::vector<std::wstring> arguments(argv + 1, argv + count);
    LocalFree(argv);

    std::wstring pipeName;
    std::optional<std::wstring> parent;
    std::wstring script = OwnFolder() + L"overlay-script.txt";
    std::wstring record = OwnFolder() + L"overlay-record.txt";
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == L"--ipc") pipeName = arguments[i + 1];
        if (arguments[i] == L"--parentHwnd") parent = arguments[i + 1];
        if (arguments[i] == L"--script") script = arguments[i + 1];
        if (arguments[i] == L"--record") record = arguments[i + 1];
    }
    const Record log(record);
    for (const std::wstring& argument : arguments) log.Write("arg " + Utf8(argument));
    if (parent) log.Write("parent " + DescribeParent(*parent));
    Overlay overlay(L"\\\\.\\pipe\\" + pipeName, log);
    return overlay.Run(ReadScript(script));
}
