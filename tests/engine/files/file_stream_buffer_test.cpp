/*
 * Reads a file through a standard stream on top of the buffer, once from start to end and once
 * after seeking around. The fixture writes a file of 200000 bytes and keeps the same bytes in
 * memory as the reference.
 */
#include "engine/files/file_stream_buffer.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <string>

#include "tests/support/file_text.h"
#include "tests/support/temp_directory.h"

namespace engine {
namespace {

class FileStreamBufferTest : public ::testing::Test {
protected:
    FileStreamBufferTest() {
        // The pattern repeats after 251 bytes, a prime, so a block read from a wrong power-of-two
        // offset does not match by chance.
        for (std::size_t i = 0; i < 200000; ++i) bytes_.push_back(static_cast<char>(i * 7 % 251));
        test_support::WriteFileText(folder_ / "roads", bytes_);
    }

    platform::ReadableFile Open() const {
        return platform::WalkedFolder::Open(folder_.Path()).OpenForReading("roads");
    }

    test_support::TempDirectory folder_;
    std::string bytes_;
};

TEST_F(FileStreamBufferTest, AStreamReadsTheWholeFile) {
    FileStreamBuffer buffer(Open());
    std::istream in(&buffer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              bytes_);
}

// A reader that measures what is left: its place, the end, and back to its place.
TEST_F(FileStreamBufferTest, SeeksToTheEndAndBackAndReadsOnFromThere) {
    FileStreamBuffer buffer(Open());
    std::istream in(&buffer);
    for (std::size_t at :
         {std::size_t{0}, std::size_t{10}, std::size_t{70000}, std::size_t{199999}}) {
        SCOPED_TRACE(at);
        in.seekg(static_cast<std::streamoff>(at));
        // A seek by 0 from the current place only asks where the stream is.
        const std::streampos here = in.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
        EXPECT_EQ(static_cast<std::streamoff>(here), static_cast<std::streamoff>(at));
        const std::streampos end = in.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in);
        EXPECT_EQ(static_cast<std::streamoff>(end), static_cast<std::streamoff>(bytes_.size()));
        // Without this step back the read below would start at the end and get nothing.
        EXPECT_EQ(in.rdbuf()->pubseekpos(here, std::ios::in), here);

        std::string next(100, '\0');
        in.read(next.data(), static_cast<std::streamsize>(next.size()));
        // At 199999 only one byte is left, so the text is cut to what was read, just as substr
        // cuts its result.
        next.resize(static_cast<std::size_t>(in.gcount()));
        EXPECT_EQ(next, bytes_.substr(at, 100));
        // A short read sets failbit, which would make a following seekg fail.
        in.clear();
    }
}

}  // namespace
}  // namespace engine
