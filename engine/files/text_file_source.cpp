#include "engine/files/text_file_source.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "engine/files/file_bytes.h"

namespace engine {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

TextFileSource::TextFileSource(platform::ReadableFile file) : file_(std::move(file)) {}

std::size_t TextFileSource::Read(char* out, std::size_t capacity) {
    for (;;) {
        std::size_t size = ReadSome(file_, out, capacity);
        if (!started_) {
            started_ = true;
            // Rooms are never smaller than the mark, so a file's first piece holds all of it.
            if (std::string_view(out, size).starts_with(kByteOrderMark)) {
                size -= kByteOrderMark.size();
                std::memmove(out, out + kByteOrderMark.size(), size);
                if (size == 0) continue;
            }
        }
        return size;
    }
}

}  // namespace engine
