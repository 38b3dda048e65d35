/*
 * Appends raw bytes and length-prefixed text to the caller's buffer; the prefix counts bytes after
 * conversion to UTF-16LE, so "ab" is written as 4 and then four bytes.
 */
#include "routing/storage/byte_writer.h"

#include "routing/storage/utf16.h"

namespace routing {

void ByteWriter::WriteBytes(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + count);
}

void ByteWriter::WriteSizedString(std::string_view utf8) {
    const std::string utf16 = Utf8ToUtf16Le(utf8);
    WriteI64(static_cast<std::int64_t>(utf16.size()));
    WriteBytes(utf16.data(), utf16.size());
}

}  // namespace routing
