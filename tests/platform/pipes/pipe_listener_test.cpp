/*
 * Runs the local-socket pipes end to end inside a throwaway runtime folder, so no test meets a
 * real pipe of the user. Most tests go through the same steps: MakePipeListener fixes the name,
 * CreateInstance puts a socket of that name into the folder, and WaitForConnection runs on a
 * second thread while the test's thread connects with ConnectToPipe. The rest check what is
 * refused: bad names, a folder open to others, a client of another user. The tests that switch
 * users need root and skip without it.
 */
#include "platform/pipes/pipe_listener.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes/process_launcher.h"
#include "tests/support/event_count.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a runtime folder of its own.
class PipeListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before setenv runs, because setenv may invalidate the pointer getenv
        // returned.
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) {
            previous_ = previous;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    }

    void TearDown() override {
        // The optional tells a variable that was unset from one that was set to an empty string,
        // so each is put back as it was.
        if (previous_) {
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    fs::path Folder() const { return runtime_ / "vorlix-lumo"; }

    // Built before SetUp and destroyed after TearDown, so the variable never names a folder that
    // is already gone.
    test_support::TempDirectory runtime_{"pipe-listener-test"};
    std::optional<std::string> previous_;
};

TEST_F(PipeListenerTest, RefusesNamesThatAreNotPlainFileNames) {
    // The last name is given its length of 3, since the constructor would otherwise stop at the
    // NUL and test the valid name "a".
    const std::string names[] = {"", ".", "..", "a/b", "a\\b", "../escape", std::string("a\0b", 3)};
    for (const auto& name : names) {
        EXPECT_THROW(platform::MakePipeListener(name), platform::PipeError) << name;
        EXPECT_THROW(platform::ConnectToPipe(name), platform::PipeError) << name;
    }
}

TEST_F(PipeListenerTest, TheInstanceIsASocketInAPrivateFolderUntilAClientComes) {
    auto listener = platform::MakePipeListener("Vorlum-0123");
    auto instance = listener->CreateInstance();
    struct stat folder {};
    ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_socket(Folder() / "Vorlum-0123"));
    EXPECT_THROW(listener->CreateInstance(), platform::PipeError);  // one instance of a name

    // WaitForConnection blocks, so it gets a thread of its own. A default stop_token can never be
    // stopped, so only a client or an error ends this wait.
    auto waiting = std::async(std::launch::async,
                              [&] { return instance->WaitForConnection(std::stop_token{}); });
    auto client = platform::ConnectToPipe("Vorlum-0123");
    ASSERT_TRUE(waiting.get());
    // Taking a client removes the socket file, so a second client finds nothing to connect to
    // although the first connection lives on.
    EXPECT_FALSE(fs::exists(Folder() / "Vorlum-0123"));
    EXPECT_THROW(platform::ConnectToPipe("Vorlum-0123"), platform::PipeError);

    client->Write("ping");
    char buffer[16];
    EXPECT_EQ(instance->Read(buffer), 4u);
    instance->Write("pong");
    EXPECT_EQ(client->Read(buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    EXPECT_TRUE(instance->IsConnected());

    client->Close();
    // A read of 0 bytes is the end of the stream, not an error.
    EXPECT_EQ(instance->Read(buffer), 0u);
    EXPECT_FALSE(instance->IsConnected());
}

TEST_F(PipeListenerTest, StopEndsTheWaitAndCloseEndsAPendingRead) {
    auto listener = platform::MakePipeListener("Vorlum-stop");
    auto instance = listener->CreateInstance();
    std::stop_source stop;
    auto waiting = std::async(std::launch::async,
                              [&] { return instance->WaitForConnection(stop.get_token()); });
    // Gives the other thread time to block, so that the stop meets a wait in progress.
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(fs::exists(Folder() / "Vorlum-stop"));

    // The stopped wait took its socket file away, which frees the name for another instance while
    // the first object still exists.
    auto second = listener->CreateInstance();
    auto connected = std::async(std::launch::async,
                                [&] { return second->WaitForConnection(std::stop_token{}); });
    auto client = platform::ConnectToPipe("Vorlum-stop");
    ASSERT_TRUE(connected.get());
    auto reading = std::async(std::launch::async, [&] {
        char buffer[8];
        return second->Read(buffer);
    });
    std::this_thread::sleep_for(20ms);
    second->Close();
    // Closing our own end looks to the blocked reader like the client leaving: 0 bytes. A write
    // after it throws instead.
    EXPECT_EQ(reading.get(), 0u);
    EXPECT_THROW(second->Write("x"), platform::PipeError);
}

TEST_F(PipeListenerTest, RefusesAFolderOthersCanEnter) {
    auto listener = platform::MakePipeListener("Vorlum-open");
    // Making an instance and dropping it is what creates the folder, so that its permissions can
    // be changed next.
    listener->CreateInstance().reset();
    // Turns 0700 into 0711: others cannot list the folder but could reach a socket in it by name.
    // The same listener made an instance a moment ago, so the check has to run for every instance.
    fs::permissions(Folder(), fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    EXPECT_THROW(listener->CreateInstance(), platform::PipeError);
    EXPECT_THROW(platform::ConnectToPipe("Vorlum-open"), platform::PipeError);
}

TEST_F(PipeListenerTest, NoInstanceMeansNoConnection) {
    EXPECT_THROW(platform::ConnectToPipe("Vorlum-nobody"), platform::PipeError);
}

// Connects to `address` as the user `uid` (while still reaching the folder as root) and tells
// by its exit status what happened: 0 the server closed the connection without sending
// anything, 1 it sent something, 2 the connection could not be made, 3 nothing happened.
int ConnectAsOtherUser(const sockaddr_un& address, uid_t uid) {
    // The change of user happens in a child because the test process has to stay root. The child
    // leaves through _exit, which skips the exit handlers and buffered output it inherited from
    // the test.
    const pid_t child = ::fork();
    if (child == 0) {
        // Only the effective user changes, and that is what the server sees as its peer. The saved
        // id stays 0, which permits the setfsuid call after it. That call has to come second,
        // since setresuid also moves the file system id to the new user.
        if (::setresuid(static_cast<uid_t>(-1), uid, 0) != 0) {
            ::_exit(2);
        }
        ::setfsuid(0);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::_exit(2);
        }
        pollfd readable{fd, POLLIN, 0};
        // A hang-up wakes poll even though only POLLIN was asked for, so a closed connection is
        // noticed at once and not after the 5 seconds.
        if (::poll(&readable, 1, 5000) != 1) {
            ::_exit(3);
        }
        char byte;
        ::_exit(::read(fd, &byte, 1) > 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which is none of the four outcomes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PipeListenerTest, DisconnectsAClientOfAnotherUserAndGoesOnWaiting) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "connecting as another user needs root";
    }
    auto listener = platform::MakePipeListener("Vorlum-peer");
    auto instance = listener->CreateInstance();
    auto waiting = std::async(std::launch::async,
                              [&] { return instance->WaitForConnection(std::stop_token{}); });

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (Folder() / "Vorlum-peer").string();
    // The extra byte copies the terminating NUL.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(ConnectAsOtherUser(address, 65534), 0);
    // The stranger was turned away, yet the wait goes on. The same instance then takes the client
    // below, so a refusal uses up neither the instance nor its socket file.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);

    auto client = platform::ConnectToPipe("Vorlum-peer");
    EXPECT_TRUE(waiting.get());
}

TEST_F(PipeListenerTest, WithoutARuntimeFolderEachRunMakesAFreshPrivateOneAndSaysSo) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a folder as another user needs root";
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    test_support::TempDirectory temporary("pipe-listener-tmp");
    // Everyone may create entries here, which the other user needs for the mkdir below, while the
    // sticky bit keeps users from removing each other's.
    fs::permissions(temporary.Path(), fs::perms::all | fs::perms::sticky_bit);  // as /tmp is
    ::setenv("TMPDIR", temporary.Path().c_str(), 1);
    // Another user got to the folder of a fixed name first.
    const fs::path taken = temporary / ("vorlix-lumo-" + std::to_string(::geteuid()));
    ASSERT_EQ(std::system(("runuser -u nobody -- mkdir -m 0777 " + taken.string()).c_str()), 0);

    std::vector<std::string> notes;
    const auto note = [&](const std::string& text) { notes.push_back(text); };
    auto listener = platform::MakePipeListener("Vorlum-fresh", note);
    ASSERT_EQ(notes.size(), 1u);
    const std::size_t at = notes[0].find(temporary.Path().string());
    ASSERT_NE(at, std::string::npos) << notes[0];
    // The path runs from `at` to just before the final dot: in a note of 11 characters with the
    // path at 2, 11 - 2 - 1 = 8 characters are taken.
    const fs::path folder = notes[0].substr(at, notes[0].size() - at - 1);  // without the "."
    struct stat status {};
    // lstat does not follow links, so a symbolic link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_NE(folder, taken);

    auto instance = listener->CreateInstance();
    EXPECT_TRUE(fs::exists(folder / "Vorlum-fresh"));
    // Connecting before anyone waits works on one thread, because the socket has been accepting
    // connections since CreateInstance.
    auto client = platform::ConnectToPipe("Vorlum-fresh");
    EXPECT_TRUE(instance->WaitForConnection(std::stop_token{}));

    // The same folder for every pipe of this run, and for the programs it starts.
    platform::MakePipeListener("Vorlum-second", note);
    EXPECT_EQ(notes.size(), 1u);
    const fs::path program = temporary / "print-folder";
    // The script writes the variable beside itself, without a newline so that the texts compare
    // equal. The temporary stream closes at the end of this statement, before the script is
    // started.
    std::ofstream(program) << "#!/bin/sh\nprintf %s \"$VORLIX_LUMO_RUNTIME_DIR\" > \"$0.out\"\n";
    fs::permissions(program, fs::perms::owner_all);
    test_support::EventCount exited;
    platform::MakeProcessLauncher()->Start(program, {}, exited.Handler());
    // The output file is read only after the script has exited, when it is complete.
    ASSERT_EQ(exited.WaitForFirst(5s), 1);
    EXPECT_EQ(test_support::ReadFileText(program.string() + ".out"), folder.string());
    ::unsetenv("TMPDIR");
}

}  // namespace
