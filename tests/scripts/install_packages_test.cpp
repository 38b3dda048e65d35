// scripts/install-packages: apt-get's steps wait while another program holds apt's locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "tests/scripts/script_run.h"
#include "tests/support/file_text.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"
#include "tests/support/wait_until.h"

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWaiting = "setup: waiting up to 120 s for the package manager's lock\n";

// A write lock on a file, as apt and dpkg take theirs, held until the object goes.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) : fd_(open(file.c_str(), O_RDWR | O_CREAT, 0640)) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd_ < 0 || fcntl(fd_, F_SETLK, &lock) != 0) ADD_FAILURE() << "cannot lock " << file;
    }
    ~HeldLock() { close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int fd_;
};

// apt of the test's own: no package sources, its own lists and cache, and a copy of dpkg's
// status, so that the lock files are the test's and nothing of the machine changes. Installing
// an installed package then only takes the locks and finds nothing to do.
class InstallPackagesTest : public testing::Test {
protected:
    void SetUp() override {
        if (!RunsAsRoot()) GTEST_SKIP() << "apt-get installs as root";
        if (std::system("command -v apt-config >/dev/null") != 0) GTEST_SKIP() << "no apt";
        for (const char* dir : {"dpkg", "none", "state/lists/partial", "cache/archives/partial"}) {
            fs::create_directories(folder_ / dir);
        }
        fs::copy_file("/var/lib/dpkg/status", folder_ / "dpkg/status");
        const std::string root = folder_.Path().string();
        WriteFileText(folder_ / "apt.conf",
                      "Dir::State \"" + root + "/state\";\n" + "Dir::State::status \"" + root +
                          "/dpkg/status\";\n" + "Dir::Cache \"" + root + "/cache\";\n" +
                          "Dir::Etc::sourcelist \"/dev/null\";\n" + "Dir::Etc::sourceparts \"" +
                          root + "/none\";\n");
    }

    // Installs coreutils; what the script writes goes to Output().
    ScriptRun Install() const {
        return RunCommand("APT_CONFIG=" + (folder_ / "apt.conf").string() +
                          " LUMO_APT_LOCK_WAIT=120 " + ScriptPath("install-packages").string() +
                          " coreutils >" + Output().string() + " 2>&1");
    }
    fs::path Output() const { return folder_ / "output"; }

    TempDirectory folder_{"lumo-apt"};
};

TEST_F(InstallPackagesTest, SaysNothingOfLocksThatAreFree) {
    EXPECT_EQ(Install().Status, 0) << ReadFileText(Output());
    EXPECT_EQ(ReadFileText(Output()), "");
}

// The package lists' lock (taken by apt-get update) and dpkg's front-end lock (apt-get install).
class InstallPackagesLockTest : public InstallPackagesTest,
                                public testing::WithParamInterface<const char*> {};

TEST_P(InstallPackagesLockTest, WaitsWhileAnotherProgramHoldsALockAndSaysSo) {
    std::future<ScriptRun> run;
    const auto ended = [&] {
        return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    {
        const HeldLock lock(folder_ / GetParam());
        run = std::async(std::launch::async, [this] { return Install(); });
        ASSERT_TRUE(WaitUntil([&] { return ended() || ReadFileText(Output()) == kWaiting; },
                              std::chrono::seconds(60)));
        // However long the lock is held, the run goes on: a little longer here lets apt-get
        // meet it.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_FALSE(ended()) << ReadFileText(Output());
    }
    EXPECT_EQ(run.get().Status, 0) << ReadFileText(Output());
    EXPECT_EQ(ReadFileText(Output()), kWaiting);
}

INSTANTIATE_TEST_SUITE_P(Locks, InstallPackagesLockTest,
                         testing::Values("state/lists/lock", "dpkg/lock-frontend"),
                         [](const auto& info) {
                             return std::string(info.param).find("lists") != std::string::npos
                                        ? "PackageLists"
                                        : "DpkgFrontEnd";
                         });

}  // namespace
}  // namespace test_support
