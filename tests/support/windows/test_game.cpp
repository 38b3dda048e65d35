// "gta_sa.exe" for the tests: stands in for the game.
//
//   gta_sa.exe [--report FILE] [--stop-file FILE] [--window-after MS] [--exit-after MS]
//              [--main-thread-exits] [--core-log]
//
// Writes "pid <Windows id>" to the report. After --window-after milliseconds a window thread
// shows a top-level window whose 320 x 240 client area shows the test pattern (the pixel at x, y
// is red x & 255, green y & 255, blue (x + y) & 255) and writes "window <X11 window id>", then
// "handle <its window handle>". The game ends when the stop file exists or --exit-after
// milliseconds have passed since its start, after writing "exit" and, with --core-log, appending
// "CCore::~CCore" to MTA\logs\logfile.txt in its own folder, as the multiplayer client does when
// it shuts down. With --main-thread-exits the main thread ends (ExitThread) once the window
// shows, and the window thread keeps the process and its window alive.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/windows/test_program.h"

namespace {

using namespace test_program;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr UINT_PTR kStopTimer = 1;

struct Settings {
    Report Reporter;
    StopFile Stop;
    long long WindowAfter = -1;
    long long ExitAfter = -1;
    bool CoreLog = false;
    ULONGLONG Start = 0;
};

Settings* g_settings = nullptr;
HANDLE g_windowShown = nullptr;

long long Number(const std::vector<std::wstring>& arguments, const wchar_t* name) {
    std::wstring value = Option(arguments, name);
    return value.empty() ? -1 : std::stoll(value);
}

bool EndRequested() {
    return g_settings->Stop.Requested() ||
           (g_settings->ExitAfter >= 0 &&
            GetTickCount64() - g_settings->Start >= static_cast<ULONGLONG>(g_settings->ExitAfter));
}

[[noreturn]] void End() {
    if (g_settings->CoreLog) {
        std::wstring folder = OwnFolder() + L"MTA";
        CreateDirectoryW(folder.c_str(), nullptr);
        folder += L"\\logs";
        CreateDirectoryW(folder.c_str(), nullptr);
        AppendLine(folder + L"\\logfile.txt", "CCore::~CCore");
    }
    g_settings->Reporter.Say("exit");
    ExitProcess(0);
}

void Paint(HWND window) {
    static std::vector<std::uint32_t> pixels = [] {
        std::vector<std::uint32_t> pattern;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                pattern.push_back(static_cast<std::uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 |
                                                             ((x + y) & 0xFF)));
            }
        }
        return pattern;
    }();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    SetDIBitsToDevice(dc, 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, pixels.data(), &info,
                      DIB_RGB_COLORS);
    EndPaint(window, &paint);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_TIMER:
            if (EndRequested()) End();
            return 0;
        case WM_CLOSE:
            End();
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD WINAPI WindowThread(void*) {
    ULONGLONG due = g_settings->Start + static_cast<ULONGLONG>(g_settings->WindowAfter);
    while (GetTickCount64() < due) {
        if (EndRequested()) End();
        Sleep(
            static_cast<DWORD>(std::min<ULONGLONG>(due - GetTickCount64(), kStopPollMilliseconds)));
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"LumoTestGame";
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&windowClass);
    // A popup has no frame, so its client area is the whole window.
    HWND window =
        CreateWindowExW(WS_EX_APPWINDOW, windowClass.lpszClassName, L"GTA: San Andreas", WS_POPUP,
                        40, 40, kWidth, kHeight, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetTimer(window, kStopTimer, kStopPollMilliseconds, nullptr);
    auto x11 = reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
    g_settings->Reporter.Say("window " + std::to_string(x11));
    g_settings->Reporter.Say("handle " + std::to_string(reinterpret_cast<std::uintptr_t>(window)));
    SetEvent(g_windowShown);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    End();
}

}  // namespace

int main() {
    auto arguments = Arguments();
    Settings settings{Report(arguments),
                      StopFile(arguments),
                      Number(arguments, L"--window-after"),
                      Number(arguments, L"--exit-after"),
                      Flag(arguments, L"--core-log"),
                      GetTickCount64()};
    g_settings = &settings;
    settings.Reporter.Say("pid " + std::to_string(GetCurrentProcessId()));

    if (settings.WindowAfter >= 0) {
        g_windowShown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        CloseHandle(CreateThread(nullptr, 0, WindowThread, nullptr, 0, nullptr));
        if (Flag(arguments, L"--main-thread-exits")) {
            WaitForSingleObject(g_windowShown, INFINITE);
            settings.Reporter.Say("main thread exits");
            ExitThread(0);
        }
    }
    for (;;) {
        if (EndRequested()) End();
        Sleep(kStopPollMilliseconds);
    }
}
