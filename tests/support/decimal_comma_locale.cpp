/*
 * Switches the whole process to a comma locale and checks that numbers really print that way.
 */
#include "tests/support/decimal_comma_locale.h"

#include <clocale>
#include <cstdio>
#include <stdexcept>

namespace test_support {

// A null name only asks for the current locale. The answer is copied, as later setlocale calls may
// overwrite it.
DecimalCommaLocale::DecimalCommaLocale() : saved_(std::setlocale(LC_ALL, nullptr)) {
    if (std::setlocale(LC_ALL, kName) == nullptr) {
        throw std::runtime_error(
            std::string("the locale ") + kName +
            " is not installed here; scripts/setup makes it (scripts/make-locales)");
    }
    char half[16];
    std::snprintf(half, sizeof half, "%.1f", 0.5);
    if (std::string(half) != "0,5") {
        // Restored by hand, because the destructor doesn't run when the constructor throws.
        std::setlocale(LC_ALL, saved_.c_str());
        throw std::runtime_error(std::string("the locale ") + kName + " writes one half as \"" +
                                 half + "\", not with a decimal comma");
    }
}

DecimalCommaLocale::~DecimalCommaLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
}

}  // namespace test_support
