/*
 * Walks paths through a small tree of folders and links and checks what WalkJudged tells its judge
 * and where it ends up. Walk records the callbacks as strings such as "folder /tmp", in the order
 * heard, and the first test compares them with a list that begins with DownToBase, since a walk
 * starts at the root. The second test covers walks that end in an exception, thrown either by the
 * judge or by the walk itself.
 */
#include "platform/linux/files/path_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_detail::ReachedFolder;
using platform::linux_detail::WalkError;
using platform::linux_detail::WalkJudge;
using platform::linux_detail::WalkJudged;
using Events = std::vector<std::string>;

// A judged walk in a small tree:
//   a/b/   c/   a/up -> ../c   a/back -> <base>/a/b   a/dangling -> gone/x   file
class JudgedWalkTest : public ::testing::Test {
protected:
    JudgedWalkTest() {
        fs::create_directories(base_ / "a" / "b");
        fs::create_directory(base_ / "c");
        fs::create_symlink("../c", base_ / "a" / "up");
        // base_ is absolute, so this link's target is too, unlike that of the link above.
        fs::create_symlink(base_ / "a" / "b", base_ / "a" / "back");
        fs::create_symlink("gone/x", base_ / "a" / "dangling");
        std::ofstream(base_ / "file") << "not a folder";
    }

    // What the judge was told on a walk of `path`, each folder and link by its path.
    Events Walk(const fs::path& path, ReachedFolder* reached = nullptr) {
        Events told;
        const WalkJudge judge{
            .folder = [&](const fs::path& folder,
                          const struct stat&) { told.push_back("folder " + folder.string()); },
            .link = [&](const fs::path& link,
                        const struct stat&) { told.push_back("link " + link.string()); },
            .file = nullptr,
        };
        ReachedFolder found = WalkJudged(path, judge);
        // Moved, not copied, because the result holds an open folder descriptor that the caller
        // may want to examine.
        if (reached != nullptr) *reached = std::move(found);
        return told;
    }

    // The folders from the root down to the base, as the judge hears them.
    Events DownToBase() const {
        // For a base of /tmp/t this gives "folder /", "folder /tmp" and "folder /tmp/t".
        Events folders = {"folder /"};
        fs::path path = "/";
        for (const fs::path& name : base_.relative_path()) {
            path /= name;
            folders.push_back("folder " + path.string());
        }
        return folders;
    }

    std::string In(const std::string& kind, const fs::path& name) const {
        return kind + " " + (base_ / name).string();
    }

    test_support::TempDirectory folder_{"lumo-path-walk"};
    // Declared after folder_, from which it is initialised. The canonical path has no links in it,
    // so a linked temporary folder adds no link events to the expected lists.
    const fs::path base_ = fs::canonical(folder_.Path());
};

TEST_F(JudgedWalkTest, TheJudgeHearsEachFolderAndLinkOnTheWayAndTheWalkStopsAtAMissingName) {
    struct Case {
        const char* name;
        fs::path path;  // from the base
        Events told;    // after the folders down to the base
        fs::path reached;
        fs::path missing;
    };
    // In the second case the link's target ../c leads back up, so the base is heard again before
    // c. The "." adds no event, and x is the first missing name, which leaves x/y. In the third
    // case the link's own target takes its place in the missing part: gone is not in a, so
    // gone/x/more remains.
    const Case cases[] = {
        {"folders only", "a/b", {In("folder", "a"), In("folder", "a/b")}, "a/b", ""},
        {"a relative link, then names that are not there",
         "a/up/./x/y",
         {In("folder", "a"), In("link", "a/up"), "folder " + base_.string(), In("folder", "c")},
         "c",
         "x/y"},
        {"a link that is not there yet",
         "a/dangling/more",
         {In("folder", "a"), In("link", "a/dangling")},
         "a",
         "gone/x/more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReachedFolder reached;
        Events expected = DownToBase();
        expected.insert(expected.end(), c.told.begin(), c.told.end());
        EXPECT_EQ(Walk(base_ / c.path, &reached), expected);
        // Normalising drops the trailing dot or slash that joining could leave, so that the paths
        // compare as text.
        EXPECT_EQ(reached.path, (base_ / c.reached).lexically_normal());
        EXPECT_EQ(reached.missing, c.missing);
        // Looks at the open descriptor itself through /proc, so a right path with a descriptor for
        // some other folder would still fail.
        EXPECT_TRUE(fs::equivalent(fs::path("/proc/self/fd") / std::to_string(reached.folder.Get()),
                                   base_ / c.reached));
    }

    // An absolute link's target is walked from the root again, and ".." goes up from where the
    // link led, not from the link.
    ReachedFolder reached;
    Events expected = DownToBase();
    expected.push_back(In("folder", "a"));
    expected.push_back(In("link", "a/back"));
    for (const std::string& again : DownToBase()) expected.push_back(again);
    // The link leads to a/b, so ".." goes to a, and b then leads to a/b once more. Had ".." been
    // taken from the link's own place, the walk would have gone to the base.
    for (const char* name : {"a", "a/b", "a", "a/b"}) expected.push_back(In("folder", name));
    EXPECT_EQ(Walk(base_ / "a/back/../b", &reached), expected);
    EXPECT_EQ(reached.path, base_ / "a/b");
    EXPECT_TRUE(reached.missing.empty());
}

TEST_F(JudgedWalkTest, TheJudgesRefusalOrAPathThatCannotBeWalkedEndsTheWalk) {
    Events told;
    const WalkJudge refusesC{
        .folder =
            [&](const fs::path& folder, const struct stat&) {
                told.push_back(folder.string());
                if (folder == base_ / "c") throw std::runtime_error("refused");
            },
        .link = nullptr,
        .file = nullptr,
    };
    EXPECT_THROW(WalkJudged(base_ / "a/up/x", refusesC), std::runtime_error);
    // The refused folder is the last one heard, so nothing is judged after the exception.
    EXPECT_EQ(told.back(), (base_ / "c").string());

    // Callbacks may be null, in which case the walk goes on without asking.
    const WalkJudge passes{.folder = nullptr, .link = nullptr, .file = nullptr};
    struct Case {
        fs::path path;
        int error;
    };
    // A plain file fails with ENOTDIR both in the middle of a path and as its last name, because
    // the walk must end in a folder. A relative path has no root to start from and gives EINVAL.
    for (const Case& c : {Case{base_ / "file/x", ENOTDIR}, Case{base_ / "file", ENOTDIR},
                          Case{"relative/path", EINVAL}}) {
        SCOPED_TRACE(c.path);
        try {
            WalkJudged(c.path, passes);
            ADD_FAILURE() << "walked";
        } catch (const WalkError& error) {
            EXPECT_EQ(error.Error(), c.error) << error.what();
        }
    }
}

}  // namespace
