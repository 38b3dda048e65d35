#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/decimal_comma_locale.h"
#include "tests/support/desktop_session.h"
#include "tests/support/scoped_variable.h"

namespace platform {
namespace {

using test_support::DecimalCommaLocale;
using test_support::ScopedVariable;

// GTK sets the process's locale from the user's environment as it starts, once per process: this
// test has its executable to itself.
TEST(GtkSession, TheUiKeepsTheUsersLocaleButNumbersInTheCForm) {
    { const DecimalCommaLocale installed; }  // fails here, saying why, where the locale is missing
    const ScopedVariable all("LC_ALL", std::nullopt);
    const ScopedVariable numeric("LC_NUMERIC", std::nullopt);
    const ScopedVariable messages("LC_MESSAGES", std::nullopt);
    const ScopedVariable time("LC_TIME", std::nullopt);
    const ScopedVariable collate("LC_COLLATE", std::nullopt);
    const ScopedVariable language("LANG", DecimalCommaLocale::kName);

    test_support::DesktopSession::Get();  // starts the UI loop, as the program's start does

    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    for (const int category : {LC_MESSAGES, LC_TIME, LC_COLLATE, LC_CTYPE}) {
        EXPECT_STREQ(std::setlocale(category, nullptr), DecimalCommaLocale::kName) << category;
    }
    char half[16];
    std::snprintf(half, sizeof half, "%.1f", 0.5);
    EXPECT_STREQ(half, "0.5");
    EXPECT_EQ(std::strtod("0.25", nullptr), 0.25);
}

}  // namespace
}  // namespace platform
