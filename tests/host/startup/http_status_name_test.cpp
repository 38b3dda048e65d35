/*
 * Checks HttpStatusName against a table: six known codes give their names without spaces, while
 * 418, 599 and 0 come back as decimal text.
 */
#include "host/startup/http_status_name.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpStatusName, NamedCodesByTheirNameOthersInDecimal) {
    const std::pair<int, const char*> cases[] = {
        {200, "OK"},
        {404, "NotFound"},
        {408, "RequestTimeout"},
        {429, "TooManyRequests"},
        {500, "InternalServerError"},
        {503, "ServiceUnavailable"},
        {418, "418"},
        {599, "599"},
        {0, "0"},
    };
    for (const auto& [status, name] : cases)
        EXPECT_EQ(host::HttpStatusName(status), name) << status;
}

}  // namespace
