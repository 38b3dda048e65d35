#pragma once
// A strict streaming JSON pull reader over one UTF-8 text. It never builds a document: the
// caller asks for the value it expects next and the reader checks the text as it goes. What it
// refuses: anything that is not JSON (comments, trailing commas, single quotes, NaN, leading
// zeros, text after the value), nesting deeper than 64 containers, control characters and
// invalid UTF-8 inside strings, lone surrogate escapes, integers that are not in-range integer
// literals and floating-point numbers out of their type's range.
//
// The text is either whole in memory or handed over in pieces by a TextSource: then the reader
// holds a window of it that always contains the whole token being read, drops what it has read
// and reads exactly as it reads the whole text (the same values, the same errors and offsets).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contract/json/element_sink.h"
#include "contract/json/json_failure.h"
#include "contract/text/text_source.h"

namespace contract {

class JsonReader {
public:
    static constexpr int kMaxDepth = 64;

    static constexpr std::size_t kDefaultWindow = 64 * 1024;

    explicit JsonReader(std::string_view text) : text_(text) {}
    // Reads the text that `source` hands over; `window` is the room held for it at first (it
    // grows while a token is longer).
    explicit JsonReader(TextSource& source, std::size_t window = kDefaultWindow);

    // The first character of the next value, after white space; '\0' at the end of the text.
    char Peek() {
        SkipWhiteSpace();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    // Consumes a null literal when one comes next.
    bool TryReadNull() {
        if (Peek() != 'n') return false;
        ExpectLiteral("null");
        return true;
    }

    bool ReadBool();
    std::int32_t ReadInt32();
    std::int64_t ReadInt64();
    float ReadSingle();
    double ReadDouble();

    // A string value, unescaped: a view into the text when it holds no escape, else into
    // `scratch`.
    std::string_view ReadString(std::string& scratch);

    // Objects: `if (BeginObject()) do { name = ReadMemberName(); value... } while (NextMember());`
    // BeginObject consumes "{" and returns false (having consumed "}") for an empty object.
    bool BeginObject();
    std::string_view ReadMemberName(std::string& scratch);
    bool NextMember();

    // Arrays, in the same pattern.
    bool BeginArray();
    bool NextElement();

    // The elements of an array of numbers whose "[" BeginArray consumed, up to its "]",
    // appended to `out`. Float is float or double. With a `sink`, whatever `out` holds is handed
    // to it and `out` emptied whenever its reserved room runs out (the rest stays in `out`).
    template <class Float>
    void ReadNumberElements(std::vector<Float>& out, ElementSink<Float>* sink = nullptr);

    // Skips one whole value of any kind, checking it as strictly as any other.
    void SkipValue();

    // After the top-level value: only white space may follow.
    void Finish();

    // From the start of the whole text.
    std::size_t Offset() const { return dropped_ + pos_; }

    [[noreturn]] void Fail(std::string reason) const;

private:
    struct NumberToken {
        std::size_t begin;
        std::size_t end;
        bool integral;  // no fraction and no exponent
    };

    void SkipWhiteSpace() {
        for (;;) {
            while (pos_ < text_.size()) {
                char c = text_[pos_];
                if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
                ++pos_;
            }
            if (source_ == nullptr || !ReadMore()) return;
        }
    }

    // Before a token is scanned from pos_ (past white space): the whole token is in the window.
    void BufferToken() {
        if (source_ != nullptr) BufferStreamedToken();
    }
    void BufferStreamedToken();
    bool TokenEndsInWindow() const;
    // The window moves on to start at `keepFrom` and takes in the source's next piece.
    void Refill(std::size_t keepFrom);
    // All of the window read: the next piece, if any came.
    bool ReadMore();

    template <class Float>
    Float ReadFloatingPoint();
    template <class Float>
    [[gnu::noinline]] Float ReadNumberToken();
    void Expect(char c, const char* what);
    void ExpectLiteral(std::string_view literal);
    NumberToken ScanNumber(const char* expected);
    void EnterContainer();
    std::string_view ScanString(std::string* scratch);
    std::uint32_t ReadHex4(std::size_t at) const;
    std::size_t ValidateUtf8Sequence(std::size_t at) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;

    // Text in pieces: text_ is the window, held in window_.
    TextSource* source_ = nullptr;
    std::unique_ptr<char[]> window_;
    std::size_t windowSize_ = 0;
    std::size_t dropped_ = 0;  // bytes of the text before the window
    bool sourceEnded_ = false;
};

}  // namespace contract
