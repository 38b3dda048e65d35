/*
 * Feeds a std::istream from a platform file through one 64 KiB buffer. The file's own offset
 * stands at the end of what was buffered, so the stream's position is worked out from bufferStart_
 * plus the distance read into the buffer. Refills and seeks must keep the two in step.
 */
#include "engine/files/file_stream_buffer.h"

#include <stdexcept>
#include <utility>

#include "engine/files/file_bytes.h"

namespace engine {

FileStreamBuffer::FileStreamBuffer(platform::ReadableFile file) : file_(std::move(file)) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

FileStreamBuffer::int_type FileStreamBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Moved on before the read, so the position also holds at the end of the file: after a full
    // first buffer it goes from 0 to 65,536. Emptying the buffer next keeps a repeated call from
    // adding the same length twice.
    bufferStart_ += static_cast<std::uint64_t>(egptr() - eback());
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    const std::size_t got = ReadSome(file_, buffer_.data(), buffer_.size());
    if (got == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
}

FileStreamBuffer::pos_type FileStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir from,
                                                     std::ios_base::openmode which) {
    off_type base = 0;
    if (from == std::ios_base::cur) {
        base = static_cast<off_type>(bufferStart_) + (gptr() - eback());
    } else if (from == std::ios_base::end) {
        try {
            base = static_cast<off_type>(file_.Size());
        } catch (const platform::FileError&) {
            throw std::runtime_error("cannot read " + file_.Path().string());
        }
    }
    return seekpos(pos_type(base + offset), which);
}

FileStreamBuffer::pos_type FileStreamBuffer::seekpos(pos_type position,
                                                     std::ios_base::openmode which) {
    const off_type target = position;
    if ((which & std::ios_base::in) == 0 || target < 0) return pos_type(off_type(-1));
    const auto start = static_cast<off_type>(bufferStart_);
    // The buffer's end counts as inside: the next read then refills from where the file already
    // stands.
    if (target >= start && target <= start + (egptr() - eback())) {
        setg(eback(), eback() + (target - start), egptr());  // within what is read already
        return position;
    }
    try {
        file_.Seek(static_cast<std::uint64_t>(target));
    } catch (const platform::FileError&) {
        throw std::runtime_error("cannot read " + file_.Path().string());
    }
    // Changed only once the seek has succeeded; the emptied buffer makes the next read load from
    // the target.
    bufferStart_ = static_cast<std::uint64_t>(target);
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return position;
}

}  // namespace engine
