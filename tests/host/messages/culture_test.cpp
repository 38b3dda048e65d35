/*
 * Checks how UTF-8 text is lower-cased under named cultures, and which environment variable
 * decides the current culture. The table rows go through one parameterized test, which builds a
 * culture from the row's name and compares the resulting bytes. The environment test works on
 * process-wide variables, so it saves them first, changes them step by step and puts them back at
 * the end.
 */
#include "host/messages/culture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace {

struct LowerCase {
    const char* culture;
    std::string text;
    std::string lower;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LowerCase; a failing row is then shown by its culture and input.
void PrintTo(const LowerCase& c, std::ostream* os) {
    *os << c.culture << ' ' << c.text;
}

class CultureLowerCaseTest : public testing::TestWithParam<LowerCase> {};

TEST_P(CultureLowerCaseTest, LowersTheWayTheCultureDoes) {
    const LowerCase& c = GetParam();
    EXPECT_EQ(host::Culture(c.culture).ToLower(c.text), c.lower);
}

// A hex escape takes in every hex digit that follows, so the last row splits its literals: in one
// piece, \xFF followed by B would be read as \xFFB.
INSTANTIATE_TEST_SUITE_P(
    Cases, CultureLowerCaseTest,
    testing::Values(LowerCase{"en_US.UTF-8", "LOGIN", "login"},
                    LowerCase{"", "Initialize", "initialize"},
                    LowerCase{"de_DE", "\xC3\x84NDERN", "\xC3\xA4ndern"},  // ÄNDERN
                    LowerCase{"ru_RU.UTF-8", "\xD0\x9A\xD0\x90\xD0\xA0\xD0\xA2\xD0\x90",
                              "\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0"},  // КАРТА
                    // Turkish: I lowers to the dotless ı, İ to i.
                    LowerCase{"tr_TR.UTF-8", "LOGIN", "log\xC4\xB1n"},
                    LowerCase{"tr-TR", "\xC4\xB0NIT", "in\xC4\xB1t"},
                    LowerCase{"az_AZ", "I", "\xC4\xB1"}, LowerCase{"tr_TR", "login", "login"},
                    // Without a culture (the invariant one) İ stays as it is; other cultures
                    // lower it to i.
                    LowerCase{"", "\xC4\xB0NIT", "\xC4\xB0nit"},
                    LowerCase{"C", "\xC4\xB0NIT", "\xC4\xB0nit"},
                    LowerCase{"C.UTF-8", "\xC4\xB0NIT", "\xC4\xB0nit"},
                    LowerCase{"POSIX", "\xC4\xB0NIT", "\xC4\xB0nit"},
                    LowerCase{"en_US.UTF-8", "\xC4\xB0NIT", "init"},
                    // Bytes that are not UTF-8 pass unchanged around the letters.
                    LowerCase{"C",
                              "A\xFF"
                              "B\xC3",
                              "a\xFF"
                              "b\xC3"}));

TEST(CultureTest, CurrentCultureComesFromTheEnvironmentInItsOrder) {
    // A null value means the variable was absent, which is not the same as set but empty.
    const auto restore = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    const char* savedAll = std::getenv("LC_ALL");
    const char* savedCtype = std::getenv("LC_CTYPE");
    const char* savedLang = std::getenv("LANG");
    // Copied, because a later setenv or unsetenv may invalidate what getenv returned; from here on
    // the saved pointers serve only as null checks.
    const std::string all = savedAll ? savedAll : "";
    const std::string ctype = savedCtype ? savedCtype : "";
    const std::string lang = savedLang ? savedLang : "";

    unsetenv("LC_ALL");
    setenv("LC_CTYPE", "tr_TR.UTF-8", 1);
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(host::Culture::Current().Name(), "tr_TR.UTF-8");
    // LC_CTYPE still names tr_TR here, so this answer shows that LC_ALL goes before it.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(host::Culture::Current().Name(), "de_DE.UTF-8");

    restore("LC_ALL", savedAll ? all.c_str() : nullptr);
    restore("LC_CTYPE", savedCtype ? ctype.c_str() : nullptr);
    restore("LANG", savedLang ? lang.c_str() : nullptr);
}

}  // namespace
