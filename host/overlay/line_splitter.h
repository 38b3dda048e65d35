#pragma once
// Cuts a stream of UTF-8 text that arrives in pieces into lines. A line ends at LF, CR or CR LF
// (a CR LF split between two pieces is one line end); a UTF-8 byte-order mark at the very start
// of the stream is skipped. Lines come out without their line end, as valid UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class LineSplitter {
public:
    // Adds the next piece of the stream.
    void Append(std::string_view bytes);

    // The next complete line, or nothing until more of the stream arrives.
    std::optional<std::string> TakeLine();

    // The text after the last line end, when there is any: for the end of the stream, or of
    // what has arrived so far, once TakeLine has nothing more. Afterwards the splitter holds
    // nothing, and the stream may go on.
    std::optional<std::string> TakeRest();

    // How many bytes wait after the last line end: once TakeLine has nothing more, the size of
    // the line that has not ended yet.
    std::size_t PendingSize() const { return buffer_.size() - start_; }

    // Drops the line that has not ended yet, once TakeLine has nothing more, and the rest of it
    // as it arrives, up to and with its line end: for a line too long to keep.
    void SkipLine();

private:
    // False while the first bytes of the stream could still be a byte-order mark.
    bool StartChecked(bool streamEnds);
    void SkipLfAfterCr();

    std::string buffer_;
    std::size_t start_ = 0;      // where the next line begins in buffer_
    std::size_t scanned_ = 0;    // buffer_ before this index holds no line end after start_
    bool afterCr_ = false;       // the last line ended with CR: a LF right after it belongs to it
    bool startChecked_ = false;  // the byte-order mark at the stream's start has been dealt with
    bool skipping_ = false;      // the rest of a dropped line is still to come
};

}  // namespace host
