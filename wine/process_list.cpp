// vorlix-lumo-process-list.exe: lists the Windows processes of the Wine prefix it runs in, for
// the native side, which cannot see Windows process ids or parents (Wine starts each Windows
// program through a fork of a fork, so its Linux parent is never the program that started it).
//
// Run without arguments it writes the list once and ends. Run with "--serve" it stays up and
// writes the list for each line "list" read on standard input, so that each answer takes
// milliseconds instead of the start of a Wine process. It ends at the end of its input, or once
// no program of the prefix runs but Wine's own (those in the Windows folder) and ours (this
// lister, other copies of it and our other helpers, all named "vorlix-lumo-..."), so that it never
// keeps the prefix's Wine server up, on its own or together with another helper of ours.
//
// Both modes write the same answer on standard output: one line per process that runs, UTF-8,
// fields separated by a tab:
//   process <id> <parent id> <creation time> <windows> <image path>
// <creation time> is the FILETIME of the process's creation (0 when it cannot be read);
// <windows> the process's top-level windows that have an X11 window, comma-separated, each as
// "<X11 window>:<window handle>" (the handle's 32 significant bits), or "-" when it has none;
// <image path> the full Windows path of its program file, or its file name when the full path
// cannot be read. Text fields hold every control character and '%' escaped as "%XX"
// (wine/process_list_format.h), so no field holds a tab or a line end, whatever a program's file
// is called. The last line is "end"; a reader that misses it got an incomplete list. The answer
// is "error" alone when the processes cannot be taken.
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "wine/process_list_format.h"

namespace {

std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Wine keeps the X11 window of a top-level window in this window property.
constexpr const wchar_t* kX11WindowProperty = L"__wine_x11_whole_window";

// A top-level window as both sides know it: "<X11 window>:<window handle>".
using WindowsByProcess = std::map<DWORD, std::vector<std::string>>;

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto& windows = *reinterpret_cast<WindowsByProcess*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    auto x11 = reinterpret_cast<std::uintptr_t>(GetPropW(window, kX11WindowProperty));
    // Window handles are the same in 32-bit and 64-bit programs: only their low 32 bits count.
    auto handle = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
    if (process != 0 && x11 != 0) {
        windows[process].push_back(std::to_string(x11) + ":" + std::to_string(handle));
    }
    return TRUE;
}

struct ProcessDetails {
    std::string ImagePath;
    std::uint64_t CreationTime = 0;
};

ProcessDetails Details(const PROCESSENTRY32W& entry) {
    ProcessDetails details{Utf8(entry.szExeFile), 0};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) return details;
    wchar_t path[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    if (QueryFullProcessImageNameW(process, 0, path, &size) && size > 0) {
        details.ImagePath = Utf8(path);
    }
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        details.CreationTime =
            static_cast<std::uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
    }
    CloseHandle(process);
    return details;
}

void Write(HANDLE output, const std::string& text) {
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The list as described above; "error" alone when the processes cannot be taken.
std::string ListProcesses() {
    WindowsByProcess windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return "error\n";
    std::string text;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // Without a running thread the process has ended, or has not yet begun to run.
        if (entry.cntThreads == 0) continue;
        ProcessDetails details = Details(entry);
        std::string shown;
        for (const std::string& window : windows[entry.th32ProcessID]) {
            shown += (shown.empty() ? "" : ",") + window;
        }
        text += "process\t" + std::to_string(entry.th32ProcessID) + "\t" +
                std::to_string(entry.th32ParentProcessID) + "\t" +
                std::to_string(details.CreationTime) + "\t" + (shown.empty() ? "-" : shown) + "\t" +
                process_list_format::EscapeField(details.ImagePath) + "\n";
    }
    CloseHandle(snapshot);
    text += "end\n";
    return text;
}

// Every Windows program of ours starts its file name with this (the build checks it): a program
// so named is one of our helpers, never one that the user runs.
constexpr std::string_view kOwnProgramPrefix = "vorlix-lumo-";

bool IsOurs(const wchar_t* exeFile) {
    std::string name = Lower(Utf8(exeFile));
    std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string::npos) name.erase(0, separator + 1);
    return name.rfind(kOwnProgramPrefix, 0) == 0;
}

// True when a program runs in the prefix other than Wine's own and ours.
bool OthersRun() {
    wchar_t folder[MAX_PATH];
    UINT size = GetWindowsDirectoryW(folder, MAX_PATH);
    std::wstring windowsFolder = size > 0 && size < MAX_PATH ? std::wstring(folder, size) : L"";
    if (!windowsFolder.empty() && windowsFolder.back() != L'\\') windowsFolder += L'\\';
    std::string wines = Lower(Utf8(windowsFolder.c_str()));

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return true;
    bool others = false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !others;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.cntThreads == 0 || entry.th32ProcessID == GetCurrentProcessId() ||
            IsOurs(entry.szExeFile)) {
            continue;
        }
        // A program whose full path cannot be read counts as another.
        std::string path = Lower(Details(entry).ImagePath);
        others = wines.empty() || path.rfind(wines, 0) != 0;
    }
    CloseHandle(snapshot);
    return others;
}

// Held while an answer is written, so that the end never cuts one short.
CRITICAL_SECTION g_answering;

constexpr DWORD kAloneCheckMilliseconds = 1000;

DWORD WINAPI EndWhenAlone(void*) {
    for (;;) {
        Sleep(kAloneCheckMilliseconds);
        EnterCriticalSection(&g_answering);
        if (!OthersRun()) ExitProcess(0);
        LeaveCriticalSection(&g_answering);
    }
}

// Answers each request line until the input ends.
int Serve(HANDLE input, HANDLE output) {
    InitializeCriticalSection(&g_answering);
    CloseHandle(CreateThread(nullptr, 0, EndWhenAlone, nullptr, 0, nullptr));
    std::string pending;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        pending.append(buffer, read);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line != "list") continue;
            EnterCriticalSection(&g_answering);
            Write(output, ListProcesses());
            LeaveCriticalSection(&g_answering);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc > 1 && std::string(argv[1]) == "--serve") {
        return Serve(GetStdHandle(STD_INPUT_HANDLE), output);
    }
    std::string list = ListProcesses();
    Write(output, list);
    return list == "error\n" ? 1 : 0;
}
