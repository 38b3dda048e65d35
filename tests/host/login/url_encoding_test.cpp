/*
 * Checks the two directions of URL encoding, strict escaping of single values and form-style
 * decoding, and then the query reader that splits a request target and looks values up by name.
 */
#include "host/login/url_encoding.h"

#include <gtest/gtest.h>

namespace {

using host::FormQuery;

TEST(UrlEncoding, EscapesAllButUnreservedCharacters) {
    EXPECT_EQ(host::EscapeUriData("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(host::EscapeUriData("ab+/cd=="), "ab%2B%2Fcd%3D%3D");
    EXPECT_EQ(host::EscapeUriData("a b&c?d#"), "a%20b%26c%3Fd%23");
    EXPECT_EQ(host::EscapeUriData("\xD0\xAF"), "%D0%AF");  // UTF-8 bytes one by one
}

TEST(UrlEncoding, DecodesFormComponents) {
    // Hex digits count in either case. A percent sign without two hex digits behind it stays as
    // written instead of failing.
    const std::pair<const char*, const char*> cases[] = {
        {"a+b", "a b"},   {"a%2Bb", "a+b"}, {"%2f%2F", "//"}, {"%3D%3d", "=="},
        {"100%", "100%"}, {"%zz1", "%zz1"}, {"%4", "%4"},     {"", ""},
    };
    for (const auto& [text, decoded] : cases)
        EXPECT_EQ(host::DecodeFormComponent(text), decoded) << text;
}

TEST(UrlEncoding, ReadsTheQueryAsFormData) {
    // Repeated names join with a comma, a name without a value reads as empty and not as missing,
    // and the fragment is cut off, so its "hash" is not found.
    const auto query = FormQuery::FromTarget(
        "/callback/?error=&key=ab%2B%2F%3D&code=a+b&x=1&x=2&flag&=anon#hash=no");
    EXPECT_EQ(query.Value("error"), "");
    EXPECT_EQ(query.Value("key"), "ab+/=");
    EXPECT_EQ(query.Value("code"), "a b");
    EXPECT_EQ(query.Value("x"), "1,2");
    EXPECT_EQ(query.Value("flag"), "");
    EXPECT_EQ(query.Value("hash"), std::nullopt);
    EXPECT_EQ(query.Value("Key"), std::nullopt);  // names compare exactly
    EXPECT_EQ(FormQuery::FromTarget("/callback/").Value("key"), std::nullopt);
}

}  // namespace
