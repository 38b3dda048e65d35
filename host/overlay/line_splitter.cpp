/*
 * Keeps the stream in one buffer and cuts lines out of it by moving indexes. Append adds bytes,
 * TakeLine gives the next complete line and TakeRest empties the buffer at a pause or the end.
 * start_ marks the first byte not yet given out and scanned_ how far the search for a line end has
 * come; the flags carry state from one piece to the next.
 */
#include "host/overlay/line_splitter.h"

#include <cstring>

#include "host/base/valid_utf8.h"

namespace host {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the first CR or LF at or after `from` is, or npos: two vectorised searches instead of a
// test of every byte against both.
std::size_t FindLineEnd(std::string_view text, std::size_t from) {
    const char* begin = text.data() + from;
    const std::size_t size = text.size() - from;
    const void* cr = std::memchr(begin, '\r', size);
    const std::size_t limit =
        cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin) : size;
    if (const void* lf = std::memchr(begin, '\n', limit)) {
        return from + static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
    }
    return cr != nullptr ? from + limit : std::string_view::npos;
}

}  // namespace

void LineSplitter::Append(std::string_view bytes) {
    if (skipping_) {
        const std::size_t end = FindLineEnd(bytes, 0);
        if (end == std::string_view::npos) {
            return;
        }
        skipping_ = false;
        afterCr_ = bytes[end] == '\r';
        bytes.remove_prefix(end + 1);
    }
    // Erases used bytes only when they fill at least half the buffer, so an erase moves no more
    // than it drops: with start_ at 600 of 1000, 400 bytes move.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
    buffer_.append(bytes);
}

bool LineSplitter::StartChecked(bool streamEnds) {
    if (startChecked_) {
        return true;
    }
    const std::string_view head = std::string_view(buffer_).substr(start_);
    // A partial mark, such as EF BB, waits for more bytes; at the stream's end it is taken as
    // text.
    if (head.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(head) && !streamEnds) {
        return false;
    }
    if (head.starts_with(kByteOrderMark)) {
        start_ += kByteOrderMark.size();
        scanned_ = start_;
    }
    startChecked_ = true;
    return true;
}

void LineSplitter::SkipLfAfterCr() {
    // The flag stays set until a byte arrives, so the line before a CR is given out at once and a
    // LF in the next piece is still swallowed.
    if (afterCr_ && start_ < buffer_.size()) {
        afterCr_ = false;
        if (buffer_[start_] == '\n') {
            ++start_;
        }
    }
}

std::optional<std::string> LineSplitter::TakeLine() {
    if (!StartChecked(false)) {
        return std::nullopt;
    }
    SkipLfAfterCr();
    if (scanned_ < start_) {
        scanned_ = start_;
    }
    const std::size_t end = FindLineEnd(buffer_, scanned_);
    if (end == std::string::npos) {
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    // Converted as a whole line, so that a character split between two pieces is joined first.
    std::string line = ToValidUtf8(std::string_view(buffer_).substr(start_, end - start_));
    afterCr_ = buffer_[end] == '\r';
    start_ = end + 1;
    scanned_ = start_;
    return line;
}

void LineSplitter::SkipLine() {
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
    afterCr_ = false;
    startChecked_ = true;
    skipping_ = true;
}

std::optional<std::string> LineSplitter::TakeRest() {
    StartChecked(true);
    SkipLfAfterCr();
    std::optional<std::string> rest;
    if (start_ < buffer_.size()) {
        rest = ToValidUtf8(std::string_view(buffer_).substr(start_));
    }
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
    return rest;
}

}  // namespace host
