/*
 * Reads files through the text source and checks that a byte order mark is dropped only at the
 * very start. Each file is read with two buffer sizes, so the result must not depend on how much
 * fits into one call.
 */
#include "engine/files/text_file_source.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/files/file_bytes.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

// The text of `file`.
TextFileSource SourceOf(const std::filesystem::path& file) {
    return TextFileSource(OpenFileForReading(platform::WalkedFolder::Open(file.parent_path()),
                                             file.filename().string()));
}

std::string ReadAll(TextFileSource& source, std::size_t room) {
    std::string text;
    std::string piece(room, '\0');
    while (std::size_t size = source.Read(piece.data(), room)) text.append(piece, 0, size);
    return text;
}

TEST(TextFileSourceTest, HandsOverTheTextWithoutAByteOrderMarkAtItsStart) {
    test_support::TempDirectory folder;
    const std::filesystem::path file = folder / "text";
    const std::string longText(100000, 'x');
    // Some literals are split before abc because a hex escape would otherwise take the letters a,
    // b and c as further digits. Two of the three mark bytes are not a mark and stay in the text.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF"
         "abc",
         "abc"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF"
         "abc",
         "\xEF\xBB\xBF"
         "abc"},  // only the first mark is no text
        {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
        {"\xEF\xBB"
         "abc",
         "\xEF\xBB"
         "abc"},
        {"\xEF\xBB\xBF" + longText, longText},
    };
    for (const auto& [bytes, text] : cases) {
        test_support::WriteFileText(file, bytes);
        for (std::size_t room : {contract::TextSource::kMinCapacity, std::size_t{4096}}) {
            // A source is read only once, so each buffer size gets a new one.
            TextFileSource source = SourceOf(file);
            EXPECT_EQ(ReadAll(source, room), text) << bytes.substr(0, 10) << " room " << room;
        }
    }
}

TEST(TextFileSourceTest, AMissingFileIsRefused) {
    test_support::TempDirectory folder;
    // Opening already throws, before any read.
    EXPECT_THROW(SourceOf(folder / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace engine
