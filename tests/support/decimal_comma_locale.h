#pragma once
// The process's locale set as GTK sets it from a player's LANG=ru_RU.UTF-8 (every category, so
// the C library writes and reads "0,5"), for as long as the object lives, then put back.
//
// The locale is made by scripts/setup (scripts/make-locales). Where it is missing the
// constructor throws, and the test fails saying so: a test that quietly ran under "C" instead
// would pass whether or not the code depends on the locale.
#include <string>

namespace test_support {

class DecimalCommaLocale {
public:
    static constexpr const char* kName = "ru_RU.UTF-8";

    DecimalCommaLocale();
    ~DecimalCommaLocale();
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

private:
    std::string saved_;
};

}  // namespace test_support
