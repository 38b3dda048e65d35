/*
 * Connects the application to the machine it runs on by filling its environment with platform
 * objects made on the spot and with lambdas that make the rest when called. The process launcher
 * and the Wine environments are made once, and the startup checks' factory copies those pointers,
 * so the checks and the application work on the same objects. That factory also resolves services
 * from the container, so it can run only while an App exists.
 */
#include "host/app.h"
#include "host/base/background_task.h"
#include "host/startup/startup_checks.h"
#include "platform/desktop/application_icon.h"
#include "platform/desktop/main_window_view.h"
#include "platform/desktop/window_desktop.h"
#include "platform/desktop/window_lookup.h"
#include "platform/files/paths.h"
#include "platform/network/http_client.h"
#include "platform/network/loopback_listener.h"
#include "platform/process_watch/process_events.h"
#include "platform/process_watch/process_query.h"
#include "platform/processes/process_memory.h"

namespace host {

App::Environment App::Environment::ThisDesktop(platform::IUiLoop& loop,
                                               ServiceAddresses addresses) {
    Environment environment;
    // Kept as a plain pointer, and by reference in the startup checks' factory below, so the loop
    // must outlive the environment and its copies.
    environment.Loop = &loop;
    environment.Addresses = std::move(addresses);
    environment.MakeWindowView = [] { return platform::MakeMainWindowView(); };
    environment.MakeTrayIcon = [] { return platform::MakeTrayIcon("vorlix-lumo"); };
    environment.MakeSystemTheme = [] { return platform::MakeSystemTheme(); };
    environment.OpenForegroundWindow = [] { return platform::OpenForegroundWindow(); };
    environment.MakeWatcherPlatform = [] {
        return shared::ProcessWatcher::Platform{platform::MakeProcessEvents(),
                                                platform::MakeProcessQuery(),
                                                platform::MakeWindowLookup()};
    };
    environment.GameInstall = platform::MakeGameInstall();
    environment.Shell = platform::MakeShell();
    environment.Launcher = platform::MakeProcessLauncher();
    environment.WineEnvironments = platform::MakeWineEnvironments();
    // Built beside the executable (wine/CMakeLists.txt).
    environment.PipeRelays =
        platform::MakePipeRelays(platform::ProgramDirectory() / platform::kPipeRelayProgramFile);
    environment.WineWindows = platform::MakeWineWindows();
    environment.OpenKeyboard = [] { return platform::OpenKeyboard(); };
    environment.OpenMouse = [] { return platform::OpenMouse(); };
    environment.MakeHttpClient = [] { return platform::MakeHttpClient(); };
    environment.MakeWindowCapture = [] {
        return std::shared_ptr<platform::IWindowCapture>(platform::MakeWindowCapture());
    };
    environment.MissingWindowDesktop = [] { return platform::MissingWindowDesktop(); };
    environment.ReleaseFreeMemory = [] { platform::ReleaseFreeMemory(); };
    environment.ApplicationIcon = platform::ApplicationIconFile();
    // The build puts the themed icons beside the executable; a desktop launcher may start the
    // program in any folder.
    environment.Icons = ThemeIcons{}.In(platform::ProgramDirectory());
    environment.LocalApplicationData = platform::LocalApplicationData();
    environment.OverlayProgram = OverlayProgramPath();
    environment.ProcessId = platform::CurrentProcessId();
    environment.ListenOnLoopback = [](const std::string& path) {
        return platform::ListenOnLoopback(path);
    };
    // The captures are copies taken at this moment, so the fields they read must be filled above;
    // changing Addresses on the returned environment later would not reach the checks. They read
    // environment.Addresses because the parameter was already moved from.
    environment.MakeStartupChecks =
        [&loop, addresses = environment.Addresses, launcher = environment.Launcher,
         wine = environment.WineEnvironments, data = environment.LocalApplicationData,
         overlay = environment.OverlayProgram] {
            StartupChecks::Environment checks;
            checks.addresses = addresses;
            // Looked up when the factory runs, since the environment is built before the App that
            // takes it; an unregistered service throws std::invalid_argument here.
            checks.config = App::GetService<shared::AppConfig>();
            checks.log = App::GetService<shared::ILogger<host::MainWindow>>();
            checks.dispatcher = loop.Dispatcher();
            checks.launcher = launcher;
            checks.wine = wine;
            checks.makeClient = [](std::chrono::milliseconds timeout) {
                return platform::MakeHttpClient(timeout);
            };
            checks.localApplicationData = data;
            checks.overlayProgram = overlay;
            // The returned task is dropped, so nobody can wait for this work, and an exception
            // leaving it goes unreported.
            checks.runInBackground = [](std::function<void()> work) {
                BackgroundTask::Run(std::move(work));
            };
            return StartupChecks::Make(std::move(checks));
        };
    // MakeLog stays empty, which selects the text log under LocalApplicationData, and StartDelay
    // keeps its 1000 ms.
    return environment;
}

}  // namespace host
