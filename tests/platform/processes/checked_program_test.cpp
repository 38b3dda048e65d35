/*
 * Checks which program files the launcher's check accepts and the exact reason it gives for the
 * others. Each test builds folders, files and links with chosen owners and modes in a temporary
 * folder, and Check turns the outcome into one string: the accepted path, marked when it is a
 * Windows program, or the text of the refusal. The cases cover the file itself as well as the
 * folders and links that lead to it. Giving entries to another user needs root, so the test that
 * does this is skipped without it.
 */
#include "platform/processes/checked_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "tests/support/other_user.h"
#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::kNobody;

class CheckedProgramTest : public ::testing::Test {
protected:
    // The folder around all entries is made writable by its owner alone, so that a refusal comes
    // from the entry a test set up and not from what surrounds it.
    CheckedProgramTest() { fs::permissions(folder_.Path(), static_cast<fs::perms>(0755)); }

    void Folder(const fs::path& name, uid_t owner, unsigned mode) {
        fs::create_directories(folder_ / name);
        ASSERT_EQ(::chown((folder_ / name).c_str(), owner, owner), 0);
        // The mode is set in its own step because the one given at creation is cut down by the
        // umask; 0777 would often come out as 0755.
        fs::permissions(folder_ / name, static_cast<fs::perms>(mode));
    }
    void Program(const fs::path& name, const std::string& bytes, uid_t owner = 0,
                 unsigned mode = 0755) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
        ASSERT_EQ(::chown((folder_ / name).c_str(), owner, owner), 0);
        fs::permissions(folder_ / name, static_cast<fs::perms>(mode));
    }
    void Link(const fs::path& name, const fs::path& target, uid_t owner) {
        fs::create_symlink(target, folder_ / name);
        // lchown changes the link itself. chown would follow it, changing the owner of the target
        // instead, and would fail for a link whose target is missing.
        ASSERT_EQ(::lchown((folder_ / name).c_str(), owner, owner), 0);
    }

    // The check, or why it refused; a check still held after 10 s fails the test (a FIFO would
    // hold an open that waits for a writer).
    std::string Check(const fs::path& name) {
        // The check needs a thread of its own for the time limit to work. The future of std::async
        // waits for its thread when destroyed, so merely returning after a timeout would hang as
        // well.
        auto check = std::async(std::launch::async, [path = folder_ / name]() -> std::string {
            try {
                const platform::CheckedProgram program = platform::CheckProgram(path);
                return program.Path.string() + (program.IsWindowsProgram ? " (Windows)" : "");
            } catch (const platform::ProgramRefused& refused) {
                return refused.what();
            }
        });
        if (check.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the check of " << name << " is held";
            std::quick_exit(1);  // the held thread cannot be joined
        }
        return check.get();
    }

    std::string Path(const fs::path& name) const { return (folder_ / name).string(); }

    test_support::TempDirectory folder_{"checked-program-test"};
};

TEST_F(CheckedProgramTest, AProgramWhereOnlyItsUserAndRootCanChangeItIsStartedByItsPath) {
    Folder("own", 0, 0755);
    Program("own/overlay", "#!/bin/sh\n");
    // The length is given because the bytes contain a zero: without it the string would end after
    // three bytes instead of five.
    Program("own/overlay.exe", std::string("MZ\x90\0\3", 5));
    Link("own/linked.exe", "overlay.exe", 0);
    // Like /tmp: an entry of ours there cannot be renamed or replaced by anybody else.
    Folder("sticky", 0, 01777);
    Program("sticky/overlay", "#!/bin/sh\n");
    EXPECT_EQ(Check("own/overlay"), Path("own/overlay"));
    EXPECT_EQ(Check("own/overlay.exe"), Path("own/overlay.exe") + " (Windows)");
    // The answer is the path that was asked for, not the link's target, while the kind of program
    // is read from the target.
    EXPECT_EQ(Check("own/linked.exe"), Path("own/linked.exe") + " (Windows)");
    EXPECT_EQ(Check("sticky/overlay"), Path("sticky/overlay"));
}

TEST_F(CheckedProgramTest, AProgramThatIsNotThereOrNotARegularFileIsRefusedAtOnce) {
    Folder("own", 0, 0755);
    Folder("own/folder.exe", 0, 0755);
    ASSERT_EQ(::mkfifo((folder_ / "own/fifo.exe").c_str(), 0600), 0);
    // The link exists but its target does not, which is reported just like a missing file, under
    // the link's name.
    Link("own/nowhere.exe", "missing.exe", 0);
    const auto why = [&](const char* name, const char* what) {
        return "the program " + Path(name) + " " + what;
    };
    EXPECT_EQ(Check("own/fifo.exe"), why("own/fifo.exe", "is not a regular file"));
    EXPECT_EQ(Check("own/folder.exe"), why("own/folder.exe", "is not a regular file"));
    EXPECT_EQ(Check("own/missing.exe"), why("own/missing.exe", "is not there"));
    EXPECT_EQ(Check("own/nowhere.exe"), why("own/nowhere.exe", "is not there"));
    EXPECT_EQ(Check("none/overlay.exe"), why("none/overlay.exe", "is not there"));
}

TEST_F(CheckedProgramTest, AProgramThatAnotherUserCouldSwapIsRefused) {
    if (!test_support::RunsAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    // The program in here is root's own with mode 0755, so only the folder gives a reason to
    // refuse: without the sticky bit anybody may rename or replace its entries.
    Folder("open", 0, 0777);
    Program("open/overlay.exe", "MZ");
    Folder("sticky", 0, 01777);
    // The sticky folder was accepted in the first test; here the file's owner alone makes the
    // difference.
    Program("sticky/theirs.exe", "MZ", kNobody);
    Folder("own", 0, 0755);
    Program("own/theirs.exe", "MZ", kNobody);
    Program("own/writable.exe", "MZ", 0, 0777);
    // The target lies in the open folder, which is a reason to refuse too. The message expected
    // below names the link, so the link has to be judged before the folder it leads to.
    Link("own/their-link.exe", "../open/overlay.exe", kNobody);
    Folder("their-folder", kNobody, 0755);
    // The file is root's, but the owner of a folder can replace what is in it, so the folder's
    // owner decides.
    Program("their-folder/overlay.exe", "MZ");
    const std::string nobody = "another user (uid " + std::to_string(kNobody) + ")";
    const auto refused = [&](const char* name, const std::string& why) {
        return "the program " + Path(name) + " " + why;
    };
    struct Case {
        const char* program;
        std::string why;
    };
    const Case cases[] = {
        {"open/overlay.exe",
         "is reached through " + Path("open") + ", which other users may write"},
        {"sticky/theirs.exe", "belongs to " + nobody},
        {"own/theirs.exe", "belongs to " + nobody},
        {"own/writable.exe", "may be written by other users"},
        {"own/their-link.exe",
         "is reached through " + Path("own/their-link.exe") + ", which belongs to " + nobody},
        {"their-folder/overlay.exe",
         "is reached through " + Path("their-folder") + ", which belongs to " + nobody},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(c.program), refused(c.program, c.why)) << c.program;
}

}  // namespace
