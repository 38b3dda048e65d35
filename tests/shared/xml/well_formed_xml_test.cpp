/*
 * Feeds whole documents to FindXmlFault and short texts to IsXmlText. For a document the answer is
 * either nothing, when it is well formed, or a message ending in a line and column counted from 1,
 * and the first test compares that message exactly. The other tests try the decoding argument and
 * the edges of the allowed character ranges.
 */
#include "shared/xml/well_formed_xml.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/entity_chain.h"

namespace {

using shared::FindXmlFault;
using shared::XmlDecoding;

// Builds `depth` elements inside one another. Each opening tag takes three characters, so 256
// levels fill columns 1 to 768 and the 257th tag starts at column 769, the place the last case
// expects.
std::string Nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<a>";
    for (std::size_t i = 0; i < depth; ++i) text += "</a>";
    return text;
}

TEST(WellFormedXml, FaultsAreNamedWithTheirPlace) {
    struct Case {
        std::string text;
        std::optional<std::string> fault;  // none: well formed
    };
    const Case cases[] = {
        {"<a/>", std::nullopt},
        {"\xEF\xBB\xBF<a x='1'>t&amp;&#13;<![CDATA[<]]></a><!-- c -->\n", std::nullopt},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), std::nullopt},  // UTF-16 by its mark
        {Nested(shared::kMaxXmlElementDepth), std::nullopt},
        {"", "no element found at line 1, column 1"},
        {"<a/><b/>", "junk after document element at line 1, column 5"},
        {"<a/>\ntext", "junk after document element at line 2, column 1"},
        {"<a>\n  <b x='1' x='2'/></a>", "duplicate attribute at line 2, column 12"},
        {"<a x='<'/>", "not well-formed (invalid token) at line 1, column 7"},
        {"<a>&bogus;</a>", "undefined entity at line 1, column 4"},
        // A document type is refused where the parser meets its name's end, before anything
        // in it is read: no entity is declared.
        {"<!DOCTYPE a><a/>", "document type declaration not allowed at line 1, column 12"},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
         "document type declaration not allowed at line 1, column 13"},
        {"<!DOCTYPE a SYSTEM 'a.dtd'><a>&e;</a>",
         "document type declaration not allowed at line 1, column 27"},
        {"<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE a [<!ENTITY e SYSTEM '/etc/passwd'>]><a/>",
         "document type declaration not allowed at line 3, column 13"},
        // Expanding &e0; would recurse 30,000 times.
        {test_support::EntityChainDoctype("a", 30000) + "<a>&e0;</a>",
         "document type declaration not allowed at line 1, column 13"},
        {"<a>&#0;</a>", "reference to invalid character number at line 1, column 4"},
        {Nested(shared::kMaxXmlElementDepth + 1),
         "elements nested deeper than 256 levels at line 1, column 769"},
    };
    for (const Case& c : cases) {
        // The trace shows only the first 60 bytes, as the nested and entity chain texts are very
        // long.
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(FindXmlFault(c.text, XmlDecoding::kDeclared), c.fault);
    }
}

TEST(WellFormedXml, TheDeclaredEncodingCountsOnlyWhenAsked) {
    // Byte FC is a letter in ISO-8859-1 but can't occur in UTF-8, so the same bytes pass or fail
    // by the decoding alone.
    const std::string latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xFC</a>";
    EXPECT_EQ(FindXmlFault(latin1, XmlDecoding::kDeclared), std::nullopt);
    EXPECT_NE(FindXmlFault(latin1, XmlDecoding::kUtf8), std::nullopt);

    const std::string unknown = "<?xml version='1.0' encoding='x-unknown'?><a>b</a>";
    EXPECT_NE(FindXmlFault(unknown, XmlDecoding::kDeclared), std::nullopt);
    EXPECT_EQ(FindXmlFault(unknown, XmlDecoding::kUtf8), std::nullopt);
}

TEST(WellFormedXml, TextsHoldOnlyCharactersXmlAllows) {
    // These sit on the edges of the allowed ranges: U+D7FF and U+E000 on both sides of the
    // surrogates, U+FFFD, U+10000 and the last code point, U+10FFFF.
    for (const char* text :
         {"", "plain", "\t\n\r", "\x7F", "\xC2\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBD",
          "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(shared::IsXmlText(text)) << testing::PrintToString(text);
    }
    // Strings rather than literals, since a zero byte read as a C string would be the empty text,
    // which is allowed. After the control characters come a surrogate (U+D800), U+FFFE and U+FFFF,
    // overlong forms (C0 80, E0 9F BF), U+110000, a lone continuation byte and sequences cut
    // short.
    for (const std::string& text :
         {std::string("\0", 1), std::string("\x01"), std::string("\x08"), std::string("\x0B"),
          std::string("\x1F"), std::string("\xED\xA0\x80"), std::string("\xEF\xBF\xBE"),
          std::string("\xEF\xBF\xBF"), std::string("\xC0\x80"), std::string("\xE0\x9F\xBF"),
          std::string("\xF4\x90\x80\x80"), std::string("\x80"), std::string("\xC2"),
          std::string("a\xE2\x82")}) {
        EXPECT_FALSE(shared::IsXmlText(text)) << testing::PrintToString(text);
    }
}

}  // namespace
