#include "tests/support/private_x_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace test_support {
namespace {

// Puts `folder` in front of PATH while it lives.
class PathInFront {
public:
    explicit PathInFront(const std::filesystem::path& folder) {
        if (const char* path = std::getenv("PATH")) saved_ = path;
        setenv("PATH", (folder.string() + ":" + saved_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    ~PathInFront() {
        if (saved_) {
            setenv("PATH", saved_->c_str(), 1);
        } else {
            unsetenv("PATH");
        }
    }
    PathInFront(const PathInFront&) = delete;
    PathInFront& operator=(const PathInFront&) = delete;

private:
    std::optional<std::string> saved_;
};

// An X server that reports display 42 and misses the first TERM it gets, as a real one does
// when the TERM arrives just as it goes to sleep. A second TERM ends it; left alone it ends by
// itself after a few seconds. It notes in `mark` how it ended.
std::string ServerMissingOneTerm(const std::filesystem::path& mark) {
    return "#!/bin/sh\n"
           "terms=0\n"
           "trap 'terms=$((terms + 1)); if [ $terms -ge 2 ]; then echo term > \"" +
           mark.string() +
           "\"; exit 0; fi' TERM\n"
           "eval \"echo 42 >&$2\"\n"
           "i=0\n"
           "while [ $i -lt 250 ]; do sleep 0.02; i=$((i + 1)); done\n"
           "echo alone > \"" +
           mark.string() + "\"\n";
}

TEST(PrivateXServerTest, AServerThatMissesATermIsStoppedAllTheSame) {
    TempDirectory folder;
    WriteFileText(folder / "bin" / "Xvfb", ServerMissingOneTerm(folder / "ended"));
    ASSERT_EQ(chmod((folder / "bin" / "Xvfb").c_str(), 0755), 0);
    PathInFront path(folder / "bin");

    PrivateXServer server;
    EXPECT_EQ(server.DisplayName(), ":42");
    server.Stop();
    EXPECT_EQ(ReadFileText(folder / "ended"), "term\n");
}

}  // namespace
}  // namespace test_support
