/*
 * Feeds well-formed and broken byte strings to ToValidUtf8 and compares the results. Good text
 * must come back unchanged, and the case's name is printed on failure.
 */
#include "host/base/valid_utf8.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kR = "\xEF\xBF\xBD";  // U+FFFD

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::string expected;
};

TEST(ToValidUtf8, KeepsWellFormedTextAndReplacesEachMaximalIllFormedSubpart) {
    const std::string r = kR;
    // A cut-off but possible beginning becomes one replacement: E1 80 before "A" gives one, and
    // "A" survives. ED A0 80 gives three, because A0 may not follow ED, so the bytes fail singly.
    const Utf8Case cases[] = {
        {"ascii", "plain {\"a\":1}", "plain {\"a\":1}"},
        {"two, three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"lone continuation byte", "a\x80z", "a" + r + "z"},
        {"byte that never starts a sequence", "\xF5\xFF", r + r},
        {"overlong two-byte form", "\xC0\x80", r + r},
        {"overlong three-byte form", "\xE0\x80\x80", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated sequence before ASCII",
         "\xE1\x80"
         "A",
         r + "A"},
        {"truncated sequence at the end", "ok\xF0\x9F\x98", "ok" + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::ToValidUtf8(c.bytes), c.expected) << c.name;
    }
}

}  // namespace
