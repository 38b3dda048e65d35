/*
 * Checks that two generated pipe names each match the prefix plus the 32 lower-case hex digits of
 * a version 4 GUID, and differ.
 */
#include "host/overlay/pipe_name.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(NewPipeName, IsVorlumAndAFreshGuidInLowerCaseHex) {
    const std::string first = host::NewPipeName();
    const std::string second = host::NewPipeName();
    const std::regex form("Vorlum-[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    EXPECT_NE(first, second);
}

}  // namespace
