/*
 * Reads a file in pieces as raw bytes and drops a byte-order mark from the first piece, with
 * started_ marking that the check has been made.
 */
#include "engine/text_file_source.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace engine {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

TextFileSource::TextFileSource(const std::filesystem::path& file) : file_(file), in_(file, std::ios::binary) {
    if (!in_) throw std::runtime_error("cannot open " + file.string());
}

std::size_t TextFileSource::Read(char* out, std::size_t capacity) {
    for (;;) {
        in_.read(out, static_cast<std::streamsize>(capacity));
        // Only bad() counts as an error: a short read at the end of the file also sets the fail
        // bit.
        if (in_.bad()) throw std::runtime_error("cannot read " + file_.string());
        auto size = static_cast<std::size_t>(in_.gcount());
        if (!started_) {
            started_ = true;
            // Rooms are never smaller than the mark, so a file's first piece holds all of it.
            if (std::string_view(out, size).starts_with(kByteOrderMark)) {
                size -= kByteOrderMark.size();
                std::memmove(out, out + kByteOrderMark.size(), size);
                // With a capacity of 3 the first piece may be the mark alone, so the text after it
                // is read instead of returning 0.
                if (size == 0) continue;
            }
        }
        return size;
    }
}

}  // namespace engine
