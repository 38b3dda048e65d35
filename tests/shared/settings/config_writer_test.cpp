/*
 * Drives a ConfigWriter over an in-memory document and a file in a temporary folder. A write
 * changes the document and saves it, so the tests look at both: the whole file text for layout and
 * order, and the document for single values. Where nothing may be saved, the absence of the file
 * is the proof.
 */
#include "shared/settings/config_writer.h"

#include <gtest/gtest.h>

#include "shared/settings/config_errors.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace {

using test_support::ReadFileText;

class ConfigWriterTest : public ::testing::Test {
protected:
    // Runs after the members are built, so the writer already refers to document_ when its content
    // is loaded; tests can load other content the same way.
    ConfigWriterTest() { document_.load_string("<root></root>"); }

    std::string Saved() const { return ReadFileText(file_); }

    // Members are initialised from top to bottom: file_ needs folder_, and writer_ takes the
    // document, the paths and the lock. Reordering them would hand the writer objects that are not
    // built yet.
    test_support::TempDirectory folder_;
    std::filesystem::path file_ = folder_.Path() / "settings.xml";
    pugi::xml_document document_;
    std::recursive_mutex lock_;
    shared::ConfigWriter writer_{document_, {folder_.Path(), file_}, lock_};
};

TEST_F(ConfigWriterTest, ValuesBecomeTextLowerCasedOnRequest) {
    // The fourth argument asks for lower case: the same true gives "True" here and "true" on the
    // next line.
    EXPECT_TRUE(writer_.Write("/root/a", "flag", true, false, true));
    EXPECT_TRUE(writer_.Write("/root/a", "lower", true, true, true));
    EXPECT_TRUE(writer_.Write("/root/a", "number", -12, true, true));
    EXPECT_TRUE(writer_.Write("/root/a", "volume", 0.75f, true, true));
    EXPECT_TRUE(writer_.Write("/root/a", "name", std::optional<std::string>("Ab C"), false, true));
    EXPECT_EQ(Saved(),
              "<root>\r\n  <a>\r\n    <flag>True</flag>\r\n    <lower>true</lower>\r\n"
              "    <number>-12</number>\r\n    <volume>0.75</volume>\r\n"
              "    <name>Ab C</name>\r\n  </a>\r\n</root>");
}

TEST_F(ConfigWriterTest, AddNodeCreatesMissingBlocksAfterTheExistingOnes) {
    document_.load_string("<root><b/></root>");
    // Only /root exists on this path, so both a and deep are created, and a goes behind the b that
    // was there.
    writer_.Write("/root/a/deep", "x", 1, true, true);
    EXPECT_EQ(Saved(),
              "<root>\r\n  <b />\r\n  <a>\r\n    <deep>\r\n      <x>1</x>\r\n    </deep>\r\n"
              "  </a>\r\n</root>");
}

TEST_F(ConfigWriterTest, AddNodeWithoutReplaceKeepsAnExistingElement) {
    writer_.Write("/root/a", "x", 1, true, true);
    const std::string before = Saved();
    // With the file gone, its absence after the next call shows that the call did not save.
    std::filesystem::remove(file_);

    const pugi::xml_document fragment = shared::ConfigWriter::CreateNode("x", "2", false);
    // The result is true although the element keeps its 1 and the fragment's 2 is not used:
    // finding the element counts as success.
    EXPECT_TRUE(writer_.AddNode("/root/a/x", fragment.first_child(), false));
    EXPECT_FALSE(std::filesystem::exists(file_));  // nothing written
    EXPECT_STREQ(document_.select_node("/root/a/x").node().child_value(), "1");

    // Nothing exists at y, so this time the document is changed and saved, while the earlier x
    // still holds 1.
    EXPECT_TRUE(writer_.AddNode("/root/a/y", fragment.first_child(), false));
    EXPECT_STREQ(document_.select_node("/root/a/x").node().child_value(), "1");
    EXPECT_NE(Saved(), before);
}

TEST_F(ConfigWriterTest, ATypeThatThePlainWriterDoesNotWriteIsInvalidData) {
    EXPECT_THROW(
        writer_.Write("/root/a", "bind", std::make_shared<contract::KeyEvent>(), true, true),
        shared::InvalidDataError);
    // The type is refused before anything reaches the disk.
    EXPECT_FALSE(std::filesystem::exists(file_));
}

}  // namespace
