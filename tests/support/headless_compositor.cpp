#include "tests/support/headless_compositor.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/wait_until.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPath = "PATH=/usr/local/bin:/usr/bin:/bin";
// What the compositor writes to its standard output and error.
constexpr const char* kOutputFile = "compositor.log";
// Weston's own log, where it says which display its Xwayland took.
constexpr const char* kWestonLog = "weston.log";
constexpr const char* kWestonXwaylandLine = "xserver listening on display ";
constexpr const char* kWestonSocket = "wayland-lumo";
// Sway names its socket and Xwayland's display in this file once both take clients.
constexpr const char* kSwayReadyFile = "ready";

// Whether a client can connect to the Unix socket at `path` now.
bool Accepts(const fs::path& path) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool connected =
        ::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(client);
    return connected;
}

// Whether the X server `display` takes this process as a client now (a server started on the
// first connection has started then).
bool XAccepts(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

// The line of `text` that starts with `prefix`, without it; empty when there is none.
std::string LineAfter(const std::string& text, const std::string& prefix) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(prefix);
        if (at != std::string::npos) return line.substr(at + prefix.size());
    }
    return "";
}

// Whether `pid` has ended (a zombie not yet collected counts as ended).
bool Ended(int pid) {
    const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    const auto state = stat.rfind(") ");
    return stat.empty() || state == std::string::npos || stat[state + 2] == 'Z';
}

// The compositor's command: `program` run by a shell that sends its output to `output`, with
// nothing of the test's environment but `environment`.
std::vector<std::string> CompositorCommand(const fs::path& output,
                                           const std::vector<std::string>& environment,
                                           const std::vector<std::string>& program) {
    std::vector<std::string> command = {"/bin/sh",
                                        "-c",
                                        "out=$1; shift; exec \"$@\" >\"$out\" 2>&1",
                                        "sh",
                                        output.string(),
                                        "/usr/bin/env",
                                        "-i",
                                        kPath};
    command.insert(command.end(), environment.begin(), environment.end());
    command.insert(command.end(), program.begin(), program.end());
    return command;
}

std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& command) {
    return std::make_unique<ChildProcess>(
        command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
}

}  // namespace

HeadlessCompositor::HeadlessCompositor(Kind kind, Xwayland xwayland,
                                       std::chrono::milliseconds timeout)
    : kind_(kind), logFile_(folder_ / kOutputFile) {
    fs::permissions(folder_.Path(), fs::perms::owner_all, fs::perm_options::replace);
    if (kind == Kind::Weston) {
        StartWeston(xwayland);
    } else {
        StartSway(xwayland);
    }
    if (!WaitUntilUp(xwayland, timeout)) {
        throw std::runtime_error("the Wayland compositor did not come up; its log:\n" + Log());
    }
}

HeadlessCompositor::~HeadlessCompositor() {
    // Asked to end, the compositor ends its Xwayland and removes their sockets and lock files.
    const int pid = process_->Pid();
    ::kill(pid, SIGTERM);
    WaitUntil([&] { return Ended(pid); }, std::chrono::seconds(30));
    process_->KillGroup();
}

std::string HeadlessCompositor::Log() const {
    std::string log = ReadFileText(logFile_);
    if (kind_ == Kind::Weston) log += ReadFileText(folder_ / kWestonLog);
    return log;
}

void HeadlessCompositor::StartWeston(Xwayland xwayland) {
    std::vector<std::string> weston = {"weston",
                                       "--backend=headless-backend.so",
                                       std::string("--socket=") + kWestonSocket,
                                       "--no-config",
                                       "--idle-time=0",
                                       "--log=" + (folder_ / kWestonLog).string()};
    if (xwayland == Xwayland::On) weston.push_back("--xwayland");
    process_ = Start(CompositorCommand(
        logFile_, {"HOME=" + folder_.Path().string(), "XDG_RUNTIME_DIR=" + folder_.Path().string()},
        weston));
    waylandDisplay_ = (folder_ / kWestonSocket).string();
}

void HeadlessCompositor::StartSway(Xwayland xwayland) {
    const bool asNobody = RunsAsRoot();
    const fs::path ready = folder_ / kSwayReadyFile;
    // Run once sway has made its sockets: root's clients may use the Xwayland of nobody's
    // session, then the socket and the display are told.
    const fs::path readyScript = folder_ / "ready.sh";
    WriteFileText(readyScript, std::string(asNobody && xwayland == Xwayland::On
                                               ? "xhost +si:localuser:root >/dev/null || exit 1\n"
                                               : "") +
                                   "echo \"$WAYLAND_DISPLAY $DISPLAY\" >\"" + ready.string() +
                                   ".new\"\n" + "mv \"" + ready.string() + ".new\" \"" +
                                   ready.string() + "\"\n");
    const fs::path config = folder_ / "config";
    WriteFileText(config, std::string("xwayland ") +
                              (xwayland == Xwayland::On ? "enable" : "disable") +
                              "\nexec /bin/sh " + readyScript.string() + "\n");
    const std::vector<std::string> environment = {
        "HOME=" + folder_.Path().string(), "XDG_RUNTIME_DIR=" + folder_.Path().string(),
        // No screen, no input devices but the virtual keyboards of the tests, and drawing
        // without a GPU.
        "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
    std::vector<std::string> command =
        CompositorCommand(logFile_, environment, {"sway", "-c", config.string()});
    if (asNobody) {
        for (const fs::path& path : {folder_.Path(), readyScript, config}) {
            if (::chown(path.c_str(), kNobody, kNobody) != 0) {
                throw std::runtime_error("cannot give " + path.string() + " to nobody");
            }
        }
        const std::string id = std::to_string(kNobody);
        command.insert(command.begin(),
                       {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    process_ = Start(command);
}

bool HeadlessCompositor::WaitUntilUp(Xwayland xwayland, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    const int pid = process_->Pid();
    if (kind_ == Kind::Sway) {
        const fs::path ready = folder_ / kSwayReadyFile;
        if (!WaitUntil([&] { return fs::exists(ready) || Ended(pid); }, left()) || Ended(pid)) {
            return false;
        }
        std::istringstream names(ReadFileText(ready));
        std::string socket;
        names >> socket >> x11Display_;
        waylandDisplay_ = (folder_ / socket).string();
    }
    if (!WaitUntil([&] { return Accepts(waylandDisplay_) || Ended(pid); }, left()) || Ended(pid)) {
        return false;
    }
    if (kind_ == Kind::Weston && xwayland == Xwayland::On) {
        WaitUntil(
            [&] {
                x11Display_ = LineAfter(ReadFileText(folder_ / kWestonLog), kWestonXwaylandLine);
                return !x11Display_.empty() || Ended(pid);
            },
            left());
    }
    if (xwayland == Xwayland::Off) return true;
    return !x11Display_.empty() &&
           WaitUntil([&] { return XAccepts(x11Display_) || Ended(pid); }, left()) && !Ended(pid);
}

}  // namespace test_support
