// Stands in for the game and for its launcher in the process tests; the tests copy it under the
// launcher's and the game's file names.
//
//   fake_game [--window-after MS] [--exit-after MS]
//       As the game: prints "pid <pid>"; after MS milliseconds opens a top-level X11 window
//       carrying _NET_WM_PID and prints "window <id> <monotonic ns when it was shown>"; exits
//       after --exit-after milliseconds (counted from the start), otherwise runs until killed.
//   fake_game --spawn PROGRAM [--detach] [ARGS...]
//       As the launcher: prints "pid <pid>", runs PROGRAM with ARGS as its child and waits for
//       it. With --detach it starts PROGRAM the way Wine starts a Windows program, through a
//       short-lived intermediate process, and then runs until killed.
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

void Say(const std::string& line) {
    std::string text = line + "\n";
    [[maybe_unused]] auto written = write(STDOUT_FILENO, text.data(), text.size());
}

long long MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void RunProgram(const std::vector<char*>& argv) {
    execv(argv[0], argv.data());
    std::perror("fake_game: exec");
    _exit(127);
}

int Launch(int argc, char** argv) {
    bool detach = argc > 3 && std::strcmp(argv[3], "--detach") == 0;
    std::vector<char*> child(argv + 2, argv + argc);
    if (detach) child.erase(child.begin() + 1);
    child.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (detach && fork() != 0) _exit(0);
        RunProgram(child);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (detach) {
        for (;;) pause();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void ShowWindow() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        Say("error no display");
        std::exit(2);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 160, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const char* atomName = "_NET_WM_PID";
    auto cookie = xcb_intern_atom(connection, 0, std::strlen(atomName), atomName);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection, cookie, nullptr);
    std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom->atom, XCB_ATOM_CARDINAL,
                        32, 1, &pid);
    std::free(atom);
    xcb_map_window(connection, window);
    // A round trip: once answered, the server has mapped the window.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    Say("window " + std::to_string(window) + " " + std::to_string(MonotonicNanoseconds()));
    // The connection stays open (and the window with it) until the process ends.
}

}  // namespace

int main(int argc, char** argv) {
    Say("pid " + std::to_string(getpid()));
    if (argc >= 3 && std::strcmp(argv[1], "--spawn") == 0) return Launch(argc, argv);

    auto start = std::chrono::steady_clock::now();
    long windowAfter = -1, exitAfter = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--window-after") == 0) windowAfter = std::atol(argv[i + 1]);
        if (std::strcmp(argv[i], "--exit-after") == 0) exitAfter = std::atol(argv[i + 1]);
    }
    if (windowAfter >= 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(windowAfter));
        ShowWindow();
    }
    if (exitAfter >= 0) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(exitAfter));
        return 0;
    }
    for (;;) pause();
}
