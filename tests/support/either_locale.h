#pragma once
// Suites whose tests run twice: under the test process's own locale and under a decimal comma,
// as a player's desktop sets it (test_support::DecimalCommaLocale). What the program writes for
// another program, and the numbers it reads, must not change.
//
//     class FloatText : public test_support::EitherLocale {};
//     INSTANTIATE_TEST_SUITE_P(Locales, FloatText, ::testing::Bool(), test_support::LocaleName);
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/decimal_comma_locale.h"

namespace test_support {

// The parameter's locale for as long as the object lives: the decimal comma when it is true.
class ParamLocale {
public:
    explicit ParamLocale(bool decimalComma) {
        if (decimalComma) decimalComma_.emplace();
    }

private:
    std::optional<DecimalCommaLocale> decimalComma_;
};

// A test under the locale its parameter names, from its set-up to its tear-down.
class EitherLocale : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { locale_.emplace(GetParam()); }
    void TearDown() override { locale_.reset(); }

private:
    std::optional<ParamLocale> locale_;
};

inline std::string LocaleName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "DecimalComma" : "ProcessLocale";
}

}  // namespace test_support
