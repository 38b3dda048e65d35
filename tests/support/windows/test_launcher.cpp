// "Multi Theft Auto.exe" for the tests: stands in for the game's launcher (and, copied under
// another name, for any other Windows program that starts the game).
//
//   "Multi Theft Auto.exe" [--report FILE] [--stop-file FILE] [--game PROGRAM]
//                          [--creation plain|new-group|detached] [-- GAME ARGUMENTS...]
//
// Writes "pid <Windows id>" to the report, starts PROGRAM (default "gta_sa.exe"; a relative name
// is taken in the launcher's own folder, which is also the game's working folder) with the
// arguments after "--", writes "started <Windows id of the game>" (or "error start <code>"),
// and stays up until the stop file exists.
#include <string>

#include "tests/support/windows/test_program.h"

namespace {

using namespace test_program;

std::wstring Quoted(const std::wstring& argument) {
    return L"\"" + argument + L"\"";
}

DWORD CreationFlags(const std::wstring& name) {
    if (name == L"new-group") return CREATE_NEW_PROCESS_GROUP;
    if (name == L"detached") return DETACHED_PROCESS;
    return 0;
}

}  // namespace

int main() {
    auto arguments = Arguments();
    Report report(arguments);
    StopFile stop(arguments);
    report.Say("pid " + std::to_string(GetCurrentProcessId()));

    std::wstring folder = OwnFolder();
    std::wstring game = Option(arguments, L"--game", L"gta_sa.exe");
    if (game.find(L'\\') == std::wstring::npos && game.find(L'/') == std::wstring::npos) {
        game = folder + game;
    }
    std::wstring commandLine = Quoted(game);
    bool after = false;
    for (const auto& argument : arguments) {
        if (after) commandLine += L" " + Quoted(argument);
        if (argument == L"--") after = true;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(game.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CreationFlags(Option(arguments, L"--creation")), nullptr, folder.c_str(),
                        &startup, &started)) {
        report.Say("error start " + std::to_string(GetLastError()));
    } else {
        report.Say("started " + std::to_string(started.dwProcessId));
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    while (!stop.Requested()) Sleep(kStopPollMilliseconds);
    report.Say("exit");
    return 0;
}
