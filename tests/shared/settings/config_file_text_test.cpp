/*
 * Checks how an XML document becomes the text of a settings file: CR LF line ends, two spaces per
 * level, escaped attribute values and no layout inside mixed content. Some cases compare the
 * output with an exact string; others parse the output again through Loaded and compare the inner
 * text, so a value has to survive writing and reading.
 */
#include "shared/settings/config_file_text.h"

#include <gtest/gtest.h>

#include <string>

#include "shared/xml/xml_inner_text.h"

namespace {

using shared::ConfigFileText;

pugi::xml_document Loaded(const std::string& text) {
    pugi::xml_document document;
    // A fatal ASSERT_TRUE needs a function that returns void, so a parse failure is recorded here
    // and the document is still returned.
    EXPECT_TRUE(document.load_string(text.c_str()));
    return document;
}

TEST(ConfigFileText, IndentsElementsAndKeepsTextOnItsLine) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("root");
    root.append_child("empty");
    pugi::xml_node block = root.append_child("block");
    // The line feed in the value comes out as CR LF, with b at the very start of its line:
    // indenting it would change the value.
    block.append_child("item").text().set("a\nb");
    block.append_child("bind").append_attribute("key").set_value("q\"<&>\t");
    EXPECT_EQ(ConfigFileText(document),
              "<root>\r\n"
              "  <empty />\r\n"
              "  <block>\r\n"
              "    <item>a\r\nb</item>\r\n"
              "    <bind key=\"q&quot;&lt;&amp;&gt;&#9;\" />\r\n"
              "  </block>\r\n"
              "</root>");
}

TEST(ConfigFileText, MixedContentIsWrittenWithoutIndentation) {
    const pugi::xml_document document =
        Loaded("<root><block>text<item>1</item><deep><x/></deep></block><other/></root>");
    EXPECT_EQ(ConfigFileText(document),
              "<root>\r\n"
              "  <block>text<item>1</item><deep><x /></deep></block>\r\n"
              "  <other />\r\n"
              "</root>");
}

TEST(ConfigFileText, TextsReadBackAsTheyWere) {
    // Default pugixml parsing turns CR LF and a lone CR into LF and drops text made only of white
    // space. These values come back only when they are written in a form that parsing leaves
    // alone.
    const std::string texts[] = {"a\r\nb", "\r", "\n\n", " ", "\t \r\n", " x ", "<&>]]>\"'"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        pugi::xml_document document;
        document.append_child("root").append_child("item").text().set(text.c_str());
        const pugi::xml_document reread = Loaded(ConfigFileText(document));
        EXPECT_EQ(shared::InnerText(reread.child("root").child("item")), text);
    }
    // CDATA stays CDATA, split where it holds its own end.
    const pugi::xml_document cdata = Loaded("<root><![CDATA[a]]]]><![CDATA[>b]]></root>");
    EXPECT_EQ(ConfigFileText(cdata), "<root><![CDATA[a]]]]><![CDATA[>b]]></root>");
    // The sections hold "a]]" and ">b", so neither contains the end mark by itself, yet joined
    // they read "a]]>b".
    EXPECT_EQ(shared::InnerText(Loaded(ConfigFileText(cdata)).child("root")), "a]]>b");
}

}  // namespace
