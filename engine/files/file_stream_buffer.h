#pragma once
// A file open for reading (platform::ReadableFile) as a stream buffer that can seek, for readers
// that take a std::istream.
#include <array>
#include <cstdint>
#include <streambuf>

#include "platform/files/walked_folder.h"

namespace engine {

class FileStreamBuffer final : public std::streambuf {
public:
    explicit FileStreamBuffer(platform::ReadableFile file);

protected:
    // Each throws std::runtime_error ("cannot read <file>") when the file cannot be read.
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir from,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    platform::ReadableFile file_;
    std::uint64_t bufferStart_ = 0;  // the file offset of the buffer's first byte
    std::array<char, 64 * 1024> buffer_;
};

}  // namespace engine
