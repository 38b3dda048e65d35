// The overlay's side of the pipe benchmarks: makes round trips over \\.\pipe\<name> as the
// overlay makes them (a line out, the line that answers it back) and times them.
//
//   pipe_bench_client.exe --ipc <name> --size <line bytes> --count <round trips> --result <file>
//
// After ten round trips that are not counted, `count` are timed; the result file then holds the
// seconds they took together.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::wstring Option(const std::vector<std::wstring>& arguments, const wchar_t* name) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == name) return arguments[i + 1];
    }
    return {};
}

bool ReadExactly(HANDLE pipe, char* buffer, DWORD size) {
    while (size > 0) {
        DWORD count = 0;
        if (!ReadFile(pipe, buffer, size, &count, nullptr) && GetLastError() != ERROR_MORE_DATA) {
            return false;
        }
        buffer += count;
        size -= count;
    }
    return true;
}

bool RoundTrip(HANDLE pipe, const std::string& line, std::string& answer) {
    DWORD written = 0;
    return WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size() &&
           ReadExactly(pipe, answer.data(), static_cast<DWORD>(answer.size()));
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::vector<std::wstring> arguments(argv + 1, argv + count);
    LocalFree(argv);
    const std::wstring path = L"\\\\.\\pipe\\" + Option(arguments, L"--ipc");
    const long size = _wtol(Option(arguments, L"--size").c_str());
    const long trips = _wtol(Option(arguments, L"--count").c_str());

    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 1000 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        if (pipe == INVALID_HANDLE_VALUE) Sleep(10);
    }
    if (pipe == INVALID_HANDLE_VALUE) return 2;
    char mark[3];
    if (!ReadExactly(pipe, mark, sizeof(mark))) return 3;

    const std::string line = std::string(static_cast<std::size_t>(size), 'x') + "\r\n";
    std::string answer(line.size(), '\0');
    for (int i = 0; i < 10; ++i) {
        if (!RoundTrip(pipe, line, answer)) return 4;
    }
    LARGE_INTEGER frequency;
    LARGE_INTEGER start;
    LARGE_INTEGER end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long i = 0; i < trips; ++i) {
        if (!RoundTrip(pipe, line, answer)) return 4;
    }
    QueryPerformanceCounter(&end);
    CloseHandle(pipe);

    const std::string seconds = std::to_string(static_cast<double>(end.QuadPart - start.QuadPart) /
                                               static_cast<double>(frequency.QuadPart));
    const HANDLE result = CreateFileW(Option(arguments, L"--result").c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(result, seconds.data(), static_cast<DWORD>(seconds.size()), &written, nullptr);
    CloseHandle(result);
    return 0;
}
