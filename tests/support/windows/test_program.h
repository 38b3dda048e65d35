#pragma once
// What the Windows test programs share: their arguments, the report file they append lines to
// (the native test reads it), and the stop file whose appearance asks them to end.
#include <windows.h>
// after windows.h, whose types it uses
#include <shellapi.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_program {

inline std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// The program's arguments without its own name.
inline std::vector<std::wstring> Arguments() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(argv[i]);
    LocalFree(argv);
    return arguments;
}

// The value after `name` in the arguments before "--", or `fallback`.
inline std::wstring Option(const std::vector<std::wstring>& arguments, const wchar_t* name,
                           const std::wstring& fallback = {}) {
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != L"--"; ++i) {
        if (arguments[i] == name && i + 1 < arguments.size()) return arguments[i + 1];
    }
    return fallback;
}

inline bool Flag(const std::vector<std::wstring>& arguments, const wchar_t* name) {
    for (std::size_t i = 0; i < arguments.size() && arguments[i] != L"--"; ++i) {
        if (arguments[i] == name) return true;
    }
    return false;
}

// The folder of the program's own file, with a trailing backslash.
inline std::wstring OwnFolder() {
    wchar_t path[MAX_PATH * 4];
    DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, size);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// Appends `line` and a line end to the file; nothing when `file` is empty.
inline void AppendLine(const std::wstring& file, const std::string& line) {
    if (file.empty()) return;
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(handle);
}

// The report file given with "--report"; each line names what happened.
class Report {
public:
    explicit Report(const std::vector<std::wstring>& arguments)
        : file_(Option(arguments, L"--report")) {}
    void Say(const std::string& line) const { AppendLine(file_, line); }

private:
    std::wstring file_;
};

// True once the file given with "--stop-file" exists.
class StopFile {
public:
    explicit StopFile(const std::vector<std::wstring>& arguments)
        : file_(Option(arguments, L"--stop-file")) {}
    bool Requested() const {
        return !file_.empty() && GetFileAttributesW(file_.c_str()) != INVALID_FILE_ATTRIBUTES;
    }

private:
    std::wstring file_;
};

constexpr DWORD kStopPollMilliseconds = 20;

}  // namespace test_program
