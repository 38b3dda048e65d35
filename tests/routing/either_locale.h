#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/decimal_comma_locale.h"

namespace routing::testing {

// A suite whose tests run twice: under the test process's own locale and under a decimal comma,
// as a player's desktop sets it. What the routing library writes and reads must not change.
// Instantiate with INSTANTIATE_TEST_SUITE_P(Locales, <suite>, ::testing::Bool(), LocaleName).
class EitherLocale : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam()) decimalComma_.emplace();
    }
    void TearDown() override { decimalComma_.reset(); }

private:
    std::optional<test_support::DecimalCommaLocale> decimalComma_;
};

inline std::string LocaleName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "DecimalComma" : "ProcessLocale";
}

}  // namespace routing::testing
