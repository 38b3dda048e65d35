/*
 * Checks the program's directory on disk, and the data directory against changed environment
 * variables.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Paths, ProgramDirectoryHoldsTheRunningExecutable) {
    auto dir = platform::ProgramDirectory();
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_paths_test"));
}

TEST(Paths, LocalApplicationDataFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the pointer getenv returned; `saved` afterwards only
    // tells whether the variable was set.
    std::string keep = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    EXPECT_EQ(platform::LocalApplicationData(), "/tmp/xdg-data");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);  // the base directory spec ignores relative paths
    setenv("HOME", "/home/player", 1);
    EXPECT_EQ(platform::LocalApplicationData(), "/home/player/.local/share");
    if (saved) setenv("XDG_DATA_HOME", keep.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

}  // namespace
