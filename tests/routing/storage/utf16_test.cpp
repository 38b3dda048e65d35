#include "routing/storage/utf16.h"

#include <gtest/gtest.h>

#include "routing/storage/errors.h"

namespace routing {
namespace {

std::string Utf16(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

TEST(Utf16, ReadsAsciiRunsBetweenOtherCharactersAndPairs) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"highway", "highway"},
        {u"Stra\u00DFe 7",
         "Stra\xC3\x9F"
         "e 7"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"a\U0001F600b",
         "a\xF0\x9F\x98\x80"
         "b"},
        // A high surrogate without its low half stays a code point of its own.
        {u"x\xD800y", "x\xED\xA0\x80y"},
        {u"\xD800", "\xED\xA0\x80"},
        // A byte above 0x7F in the low half of a unit is not ASCII.
        {u"\u0100\u0041",
         "\xC4\x80"
         "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf16LeToUtf8(Utf16(c.utf16)), c.utf8);
        EXPECT_EQ(Utf8ToUtf16Le(c.utf8), Utf16(c.utf16)) << c.utf8;
    }
}

TEST(Utf16, RejectsAnOddNumberOfBytes) {
    EXPECT_THROW(Utf16LeToUtf8(std::string("a\0b", 3)), FormatError);
}

}  // namespace
}  // namespace routing
