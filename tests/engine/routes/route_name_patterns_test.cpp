#include "engine/routes/route_name_patterns.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(RouteNameRule, AcceptsAnOptionalLetterOneToFourDigitsAndAnOptionalLetter) {
    for (std::string_view name : {
             "7", "A12", "12b", "Я123", "A1234", "я1", "0000",
             "\u0663",                // ARABIC-INDIC DIGIT THREE
             "A\u0967\u0968",         // DEVANAGARI DIGITS ONE and TWO
             "\U0001D7CF\U0001D7D0",  // two MATHEMATICAL BOLD DIGITS: four UTF-16 code units
         }) {
        EXPECT_TRUE(IsValidRouteName(name)) << name;
    }
}

TEST(RouteNameRule, RefusesEverythingElse) {
    for (std::string_view name : {
             "", "12345", "A1234B", "\u04011", "1-2", "AB1", "A", " 1", "1 ", "1/", "../1", "1\\",
             "1:",
             "\u04511",                         // ё is not among the letters
             "\u00C91",                         // nor is É
             "\U0001D7CF\U0001D7D0\U0001D7D1",  // three digits, but six UTF-16 code units
             "7\n",                             // passes the pattern; no file name
             "\xFF"
             "1",  // not UTF-8
         }) {
        EXPECT_FALSE(IsValidRouteName(name)) << name;
    }
}

TEST(RouteNameRule, TheDollarSignMatchesBeforeAFinalLineFeed) {
    EXPECT_TRUE(MatchesNumberFormat("7\n"));
    EXPECT_TRUE(MatchesNumberFormat("A12b\n"));
    EXPECT_FALSE(MatchesNumberFormat("7\n\n"));
    EXPECT_FALSE(MatchesNumberFormat("7\r\n"));
}

TEST(LeadingDigits, TheRunOfDecimalDigitsAtTheStart) {
    struct Case {
        std::string_view name, digits;
    };
    for (const Case& c :
         {Case{"10abc", "10"}, Case{"abc", ""}, Case{"", ""}, Case{"007", "007"},
          Case{"\u0663\u0664x", "\u0663\u0664"}, Case{"7\xFF", "7"}, Case{"a1", ""}}) {
        EXPECT_EQ(LeadingDigits(c.name), c.digits) << c.name;
    }
}

}  // namespace
}  // namespace engine
