// The comparison's other end: a Windows program in the same prefix that owns \\.\pipe\<name>
// with the overlay pipe's settings (duplex, message mode, one instance, no remote clients,
// overlapped I/O, default buffers) and, as our pipe server does in the benchmark, sends the
// byte-order mark and answers each line with the same line. Serves one client, then ends.
//
//   pipe_bench_server.exe --ipc <name>
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// Waits for an overlapped operation; its byte count, or -1 when it failed.
long Finish(HANDLE pipe, OVERLAPPED& overlapped, BOOL started) {
    if (!started && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
        return -1;
    }
    DWORD count = 0;
    if (!GetOverlappedResult(pipe, &overlapped, &count, TRUE) &&
        GetLastError() != ERROR_MORE_DATA) {
        return -1;
    }
    return static_cast<long>(count);
}

bool Write(HANDLE pipe, OVERLAPPED& overlapped, const char* bytes, std::size_t size) {
    const BOOL started = WriteFile(pipe, bytes, static_cast<DWORD>(size), nullptr, &overlapped);
    return Finish(pipe, overlapped, started) == static_cast<long>(size);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring name;
    for (int i = 1; i + 1 < count; ++i) {
        if (std::wstring(argv[i]) == L"--ipc") name = argv[i + 1];
    }
    LocalFree(argv);
    const HANDLE pipe = CreateNamedPipeW(
        (L"\\\\.\\pipe\\" + name).c_str(),
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0,
        0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 2;
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ConnectNamedPipe(pipe, &overlapped) && GetLastError() != ERROR_PIPE_CONNECTED &&
        Finish(pipe, overlapped, FALSE) < 0) {
        return 3;
    }
    if (!Write(pipe, overlapped, "\xEF\xBB\xBF", 3)) return 4;

    std::vector<char> buffer(64 * 1024);
    std::string pending;
    for (;;) {
        const BOOL started =
            ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &overlapped);
        const long got = Finish(pipe, overlapped, started);
        if (got < 0) break;
        pending.append(buffer.data(), static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find("\r\n", start)) != std::string::npos;
             start = end + 2) {
            if (!Write(pipe, overlapped, pending.data() + start, end + 2 - start)) return 5;
        }
        pending.erase(0, start);
    }
    CloseHandle(pipe);
    return 0;
}
