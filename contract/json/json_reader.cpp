#include "contract/json/json_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

#include "contract/text/byte_classes.h"
#include "contract/text/short_decimal.h"
#include "contract/text/utf8.h"

namespace contract {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// What stands at a position, for error messages.
std::string Found(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return "the end of the text";
    switch (text[pos]) {
        case '{':
            return "an object";
        case '[':
            return "an array";
        case '"':
            return "a string";
        case 't':
        case 'f':
            return "a boolean";
        case 'n':
            return "null";
        default:
            break;
    }
    char c = text[pos];
    if (c == '-' || IsDigit(c)) return "a number";
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        return "an unexpected character";
    }
    return std::string("'") + c + "'";
}

// The magnitude (power of ten of the leading digit) of a valid JSON number, saturated, to tell
// an underflow from an overflow.
long long DecimalMagnitude(std::string_view number) {
    std::size_t i = 0;
    if (number[i] == '-') ++i;
    long long magnitude = 0;
    std::size_t intStart = i;
    while (i < number.size() && IsDigit(number[i])) ++i;
    bool intIsZero = (i - intStart == 1 && number[intStart] == '0');
    if (!intIsZero) {
        magnitude = static_cast<long long>(i - intStart) - 1;
    }
    if (i < number.size() && number[i] == '.') {
        ++i;
        std::size_t zeros = 0;
        while (i < number.size() && number[i] == '0') {
            ++zeros;
            ++i;
        }
        if (intIsZero) {
            magnitude = -static_cast<long long>(zeros) - 1;
        }
        while (i < number.size() && IsDigit(number[i])) ++i;
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negative = false;
        if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
        long long exponent = 0;
        for (; i < number.size(); ++i) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
        }
        magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
}

template <class Float>
Float ParseFloatingPoint(const char* begin, const char* end, bool& outOfRange) {
    Float value{};
    auto [ptr, ec] = std::from_chars(begin, end, value);
    outOfRange = false;
    if (ec == std::errc::result_out_of_range) {
        std::string_view number(begin, static_cast<std::size_t>(end - begin));
        if (DecimalMagnitude(number) < 0) {
            return number[0] == '-' ? -Float(0) : Float(0);  // underflow reads as zero
        }
        outOfRange = true;
    }
    return value;
}

}  // namespace

JsonReader::JsonReader(TextSource& source, std::size_t window)
    : source_(&source),
      window_(std::make_unique<char[]>(std::max(window, 2 * TextSource::kMinCapacity))),
      windowSize_(std::max(window, 2 * TextSource::kMinCapacity)) {
    text_ = std::string_view(window_.get(), 0);
}

void JsonReader::Fail(std::string reason) const {
    detail::JsonFailure failure;
    failure.reason = std::move(reason);
    failure.offset = Offset();
    failure.hasOffset = true;
    throw failure;
}

void JsonReader::Refill(std::size_t keepFrom) {
    const std::size_t kept = text_.size() - keepFrom;
    // The room left after what is kept is never less than half the window: a token longer than
    // that doubles it.
    if (kept > windowSize_ / 2) {
        auto larger = std::make_unique<char[]>(2 * windowSize_);
        std::memcpy(larger.get(), text_.data() + keepFrom, kept);
        window_ = std::move(larger);
        windowSize_ *= 2;
    } else if (kept > 0) {
        std::memmove(window_.get(), text_.data() + keepFrom, kept);
    }
    dropped_ += keepFrom;
    pos_ -= keepFrom;
    const std::size_t read =
        sourceEnded_ ? 0 : source_->Read(window_.get() + kept, windowSize_ - kept);
    if (read == 0) sourceEnded_ = true;
    text_ = std::string_view(window_.get(), kept + read);
}

bool JsonReader::ReadMore() {
    if (sourceEnded_) return false;
    Refill(pos_);
    return pos_ < text_.size();
}

bool JsonReader::TokenEndsInWindow() const {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    if (i >= n) return false;
    if (s[i] == '"') {
        for (++i; i < n; ++i) {
            if (s[i] == '\\') {
                ++i;
            } else if (s[i] == '"') {
                return true;
            }
        }
        return false;
    }
    // A number or a literal, or whatever else stands there, ends where the structure goes on:
    // the byte after it must be in the window.
    for (; i < n; ++i) {
        switch (s[i]) {
            case ' ':
            case '\t':
            case '\r':
            case '\n':
            case ',':
            case ':':
            case '[':
            case ']':
            case '{':
            case '}':
            case '"':
                return true;
            default:
                break;
        }
    }
    return false;
}

void JsonReader::BufferStreamedToken() {
    while (!sourceEnded_ && !TokenEndsInWindow()) Refill(pos_);
}

void JsonReader::Expect(char c, const char* what) {
    SkipWhiteSpace();
    if (pos_ >= text_.size() || text_[pos_] != c) {
        Fail(std::string("expected ") + what + ", found " + Found(text_, pos_));
    }
    ++pos_;
}

void JsonReader::ExpectLiteral(std::string_view literal) {
    BufferToken();
    if (text_.compare(pos_, literal.size(), literal) != 0) {
        Fail("invalid literal, expected " + std::string(literal));
    }
    pos_ += literal.size();
}

bool JsonReader::ReadBool() {
    char c = Peek();
    if (c == 't') {
        ExpectLiteral("true");
        return true;
    }
    if (c == 'f') {
        ExpectLiteral("false");
        return false;
    }
    Fail("expected a boolean, found " + Found(text_, pos_));
}

JsonReader::NumberToken JsonReader::ScanNumber(const char* expected) {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t i = pos_;
    const std::size_t begin = i;
    if (i < n && s[i] == '-') ++i;
    if (i >= n || !IsDigit(s[i])) {
        if (i == begin) Fail(std::string("expected ") + expected + ", found " + Found(text_, pos_));
        pos_ = i;
        Fail("invalid number: a digit must follow '-'");
    }
    if (s[i] == '0') {
        ++i;
        if (i < n && IsDigit(s[i])) {
            pos_ = begin;
            Fail("invalid number: leading zero");
        }
    } else {
        while (i < n && IsDigit(s[i])) ++i;
    }
    bool integral = true;
    if (i < n && s[i] == '.') {
        integral = false;
        ++i;
        if (i >= n || !IsDigit(s[i])) {
            pos_ = i;
            Fail("invalid number: a digit must follow the decimal point");
        }
        while (i < n && IsDigit(s[i])) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= n || !IsDigit(s[i])) {
            pos_ = i;
            Fail("invalid number: a digit must follow the exponent");
        }
        while (i < n && IsDigit(s[i])) ++i;
    }
    pos_ = i;
    return {begin, i, integral};
}

std::int32_t JsonReader::ReadInt32() {
    Peek();
    BufferToken();
    NumberToken token = ScanNumber("a 32-bit integer");
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(text_.data() + token.begin, text_.data() + token.end, value);
    if (!token.integral || ec != std::errc() || ptr != text_.data() + token.end) {
        pos_ = token.begin;
        Fail(token.integral ? "number out of range for a 32-bit integer"
                            : "expected a 32-bit integer literal, found a fraction or exponent");
    }
    return value;
}

std::int64_t JsonReader::ReadInt64() {
    Peek();
    BufferToken();
    NumberToken token = ScanNumber("a 64-bit integer");
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(text_.data() + token.begin, text_.data() + token.end, value);
    if (!token.integral || ec != std::errc() || ptr != text_.data() + token.end) {
        pos_ = token.begin;
        Fail(token.integral ? "number out of range for a 64-bit integer"
                            : "expected a 64-bit integer literal, found a fraction or exponent");
    }
    return value;
}

namespace {

// The number of leading ASCII digits among the eight bytes of `chunk` (first byte lowest).
int LeadingDigits(std::uint64_t chunk) {
    return std::countr_zero(~detail::DigitBytes(chunk) & detail::kHighBits) / 8;
}

// Whole-number literals of up to seven digits, exact in either type, are read in one step
// without a branch per digit: the common case of descriptor values. Answers false, having
// consumed nothing, for anything else and for the last few bytes of the text.
template <class Float>
inline bool ReadSimpleNumber(std::string_view text, std::size_t& pos, Float& value) {
    const char* s = text.data();
    std::size_t i = pos;
    const bool negative = i < text.size() && s[i] == '-';
    if (negative) ++i;
    if (i + 8 > text.size()) return false;
    std::uint64_t chunk;
    std::memcpy(&chunk, s + i, 8);
    const int count = LeadingDigits(chunk);
    if (count == 0 || count == 8 || (count > 1 && s[i] == '0')) return false;
    const char next = s[i + static_cast<std::size_t>(count)];
    if (next == '.' || next == 'e' || next == 'E') return false;
    pos = i + static_cast<std::size_t>(count);
    const Float result = static_cast<Float>(detail::LeadingDigitsValue(chunk, count));
    value = negative ? -result : result;
    return true;
}

}  // namespace

template <class Float>
Float JsonReader::ReadFloatingPoint() {
    BufferToken();
    Float value;
    if (ReadSimpleNumber(text_, pos_, value)) return value;
    const char* s = text_.data();
    if (const char* end = ReadShortDecimal(s + pos_, s + text_.size(), value)) {
        pos_ = static_cast<std::size_t>(end - s);
        return value;
    }
    return ReadNumberToken<Float>();
}

template <class Float>
Float JsonReader::ReadNumberToken() {
    const char* what =
        sizeof(Float) == 4 ? "a single-precision number" : "a double-precision number";
    NumberToken token = ScanNumber(what);
    bool outOfRange = false;
    Float result =
        ParseFloatingPoint<Float>(text_.data() + token.begin, text_.data() + token.end, outOfRange);
    if (outOfRange) {
        pos_ = token.begin;
        Fail(std::string("number out of range for ") + what);
    }
    return result;
}

float JsonReader::ReadSingle() {
    Peek();
    return ReadFloatingPoint<float>();
}

double JsonReader::ReadDouble() {
    Peek();
    return ReadFloatingPoint<double>();
}

namespace {

// The value of the whole number of `length` (1..4) digits that ends at `end`, the four bytes
// before which may be read.
std::uint32_t ShortWholeNumber(const char* end, std::size_t length) {
    std::uint32_t value;
    std::memcpy(&value, end - 4, 4);
    // Its digits to their values, the bytes before it cleared (the first byte lowest).
    value &= 0x0F0F0F0Fu & (0xFFFFFFFFu << (8 * (4 - length)));
    value = (value * 10) + (value >> 8);                       // pairs of digits
    return ((value & 0x00FF00FF) * (1 + (100u << 16))) >> 16;  // the two pairs
}

// The same for `length` 1..8 digits, the eight bytes before `end` readable.
std::uint32_t WholeNumber(const char* end, std::size_t length) {
    if (length <= 4) return ShortWholeNumber(end, length);
    std::uint64_t digits;
    std::memcpy(&digits, end - 8, 8);
    return detail::DigitsValue(digits & 0x0F0F0F0F0F0F0F0F &
                               (~std::uint64_t{0} << (8 * (8 - length))));
}

// Room for the rest of a long number array, guessed once from what was read so far: the rest of
// the text is taken to hold more of the same (as it does for a file's last, largest array), so the
// array is sized once instead of doubling and copying its way up. Answers whether it reserved.
template <class Float>
[[gnu::noinline]] bool ReserveAhead(std::vector<Float>& out, std::size_t elementsRead,
                                    std::size_t bytesRead, std::size_t bytesLeft) {
    if (elementsRead < 256) return false;
    const double perByte = static_cast<double>(elementsRead) / static_cast<double>(bytesRead);
    const auto guess = static_cast<std::size_t>(perByte * 1.125 * static_cast<double>(bytesLeft));
    // An element takes at least two bytes of text with its separator.
    const std::size_t room = std::min(guess, bytesLeft / 2 + 1) + 64;
    if (room <= out.size()) return false;  // doubling serves as well
    out.reserve(out.size() + room);
    return true;
}

// Hands what `out` holds to the sink, which leaves its room for more.
template <class Float>
[[gnu::noinline]] void HandOver(std::vector<Float>& out, ElementSink<Float>& sink) {
    sink.Append(std::span<const Float>(out));
    out.clear();
}

}  // namespace

template <class Float>
void JsonReader::ReadNumberElements(std::vector<Float>& out, ElementSink<Float>* sink) {
    const char* s = text_.data();
    std::size_t n = text_.size();
    const std::size_t first = pos_;
    const std::size_t sizeBefore = out.size();
    // Room is guessed from the rest of a whole text; a window of streamed text says nothing
    // about the rest, and a sink takes the numbers as they come.
    const bool mayGuess = source_ == nullptr && sink == nullptr;
    bool guessed = false;
    std::size_t element = pos_;  // where the next element starts
    std::size_t window = pos_;   // the next sixteen bytes the common case looks at
    for (;;) {
        // The common case: sixteen bytes of digits and commas. Every number ending at one of
        // the commas is read when it is a whole number of at most eight digits without a
        // leading zero (exact in either type: the conversion rounds as the full one does); a
        // number cut off by the window's end is read with the next window. Anything else (white
        // space, a sign, a fraction, an empty element, the closing ']', a long number or a
        // leading zero) leaves the element to the careful step below. The first eight bytes of
        // the text are left to it as well: a number is read from the bytes before its end.
        if (window + 16 <= n && window >= 8) {
            if (out.capacity() - out.size() < 8) {
                if (sink != nullptr) {
                    HandOver(out, *sink);
                } else if (mayGuess && !guessed) {
                    guessed =
                        ReserveAhead(out, out.size() - sizeBefore, element - first, n - element);
                }
            }
            const ByteClasses classes = ClassifyBytes(s + window);
            // Where elements start: after each comma, and at the window's first byte when one
            // starts there. A '0' starting a longer number is left to the careful step, which
            // refuses it; so is the number carried over from the window before when it is one
            // (tested without a branch: whether a number is carried over is a toss-up).
            const std::uint32_t starts = (classes.commas << 1) | (element == window ? 1u : 0u);
            const std::uint32_t leadingZeros = classes.zeros & starts & (classes.digits >> 1);
            const bool carriedZero =
                (element < window) & (s[element] == '0') & IsDigit(s[element + 1]);
            if ((classes.commas | classes.digits) == 0xFFFF && !carriedZero) {
                // The commas before the first leading zero.
                const std::uint32_t before = (leadingZeros & (0u - leadingZeros)) - 1;
                std::uint32_t commas = classes.commas & before;
                while (commas != 0) {
                    const std::size_t end =
                        window + static_cast<std::size_t>(std::countr_zero(commas));
                    const std::size_t length = end - element;
                    if (length - 1 > 7) break;  // empty, or too long to read here
                    out.push_back(static_cast<Float>(WholeNumber(s + end, length)));
                    element = end + 1;
                    commas &= commas - 1;
                }
                if (commas == 0 && leadingZeros == 0) {
                    window += 16;
                    continue;
                }
            }
        }
        // Anything else, checked and read one step at a time.
        if (out.size() == out.capacity()) {
            if (sink != nullptr) {
                HandOver(out, *sink);
            } else if (mayGuess && !guessed) {
                guessed = ReserveAhead(out, out.size() - sizeBefore, element - first, n - element);
            }
        }
        pos_ = element;
        SkipWhiteSpace();
        out.push_back(ReadFloatingPoint<Float>());
        SkipWhiteSpace();
        // Streamed text may have moved on to the next window meanwhile.
        s = text_.data();
        n = text_.size();
        if (pos_ < n && s[pos_] == ',') {
            element = window = pos_ + 1;
            continue;
        }
        if (pos_ < n && s[pos_] == ']') {
            ++pos_;
            --depth_;
            // A guess far beyond what came is handed back.
            if (guessed && out.capacity() - out.size() > out.size()) out.shrink_to_fit();
            return;
        }
        Fail("expected ',' or ']', found " + Found(text_, pos_));
    }
}

template void JsonReader::ReadNumberElements(std::vector<float>&, ElementSink<float>*);
template void JsonReader::ReadNumberElements(std::vector<double>&, ElementSink<double>*);

std::string_view JsonReader::ReadString(std::string& scratch) {
    if (Peek() != '"') Fail("expected a string, found " + Found(text_, pos_));
    BufferToken();
    return ScanString(&scratch);
}

std::size_t JsonReader::ValidateUtf8Sequence(std::size_t at) const {
    const auto* s = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t n = text_.size();
    unsigned char lead = s[at];
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        detail::JsonFailure failure{"invalid UTF-8 in a string", {}, {}, dropped_ + at, true};
        throw failure;
    }
    bool valid = at + length <= n && s[at + 1] >= low && s[at + 1] <= high;
    for (std::size_t k = 2; valid && k < length; ++k) {
        valid = s[at + k] >= 0x80 && s[at + k] <= 0xBF;
    }
    if (!valid) {
        detail::JsonFailure failure{"invalid UTF-8 in a string", {}, {}, dropped_ + at, true};
        throw failure;
    }
    return length;
}

// The four digits are looked at in order, and the first that is not a hex digit is the fault,
// even where the text held so far ends soon after it: a window ends at the string's closing
// quote, while the whole text goes on, and both must name the same fault.
std::uint32_t JsonReader::ReadHex4(std::size_t at) const {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        if (at + k >= text_.size()) {
            detail::JsonFailure failure{"incomplete \\u escape", {}, {}, dropped_ + at, true};
            throw failure;
        }
        char c = text_[at + k];
        std::uint32_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            detail::JsonFailure failure{"invalid \\u escape", {}, {}, dropped_ + at, true};
            throw failure;
        }
        value = value * 16 + digit;
    }
    return value;
}

// Scans the string at pos_ (its opening quote). With `scratch` the unescaped text is returned
// (a view into the input when nothing needed unescaping); without, the string is only checked.
std::string_view JsonReader::ScanString(std::string* scratch) {
    const char* s = text_.data();
    const std::size_t n = text_.size();
    const std::size_t start = pos_ + 1;
    std::size_t i = start;
    for (;;) {
        // Plain bytes eight at a time: no quote, backslash, control character or non-ASCII byte.
        while (i + 8 <= n) {
            std::uint64_t chunk;
            std::memcpy(&chunk, s + i, 8);
            const std::uint64_t special = detail::BytesEqual(chunk, '"') |
                                          detail::BytesEqual(chunk, '\\') |
                                          detail::ControlOrNonAsciiBytes(chunk);
            if (special != 0) {
                i += static_cast<std::size_t>(std::countr_zero(special) / 8);
                break;
            }
            i += 8;
        }
        if (i >= n) {
            pos_ = n;
            Fail("unterminated string");
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            pos_ = i + 1;
            return text_.substr(start, i - start);
        }
        if (c == '\\') break;
        if (c < 0x20) {
            pos_ = i;
            Fail("control character in a string");
        }
        i += c < 0x80 ? 1 : ValidateUtf8Sequence(i);
    }
    // Escapes follow: build the unescaped text.
    if (scratch) scratch->assign(s + start, i - start);
    for (;;) {
        if (i >= n) {
            pos_ = n;
            Fail("unterminated string");
        }
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            pos_ = i + 1;
            return scratch ? std::string_view(*scratch) : std::string_view();
        }
        if (c < 0x20) {
            pos_ = i;
            Fail("control character in a string");
        }
        if (c != '\\') {
            std::size_t length = c < 0x80 ? 1 : ValidateUtf8Sequence(i);
            if (scratch) scratch->append(s + i, length);
            i += length;
            continue;
        }
        if (i + 1 >= n) {
            pos_ = n;
            Fail("unterminated string");
        }
        char e = s[i + 1];
        char plain = 0;
        switch (e) {
            case '"':
                plain = '"';
                break;
            case '\\':
                plain = '\\';
                break;
            case '/':
                plain = '/';
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u':
                break;
            default:
                pos_ = i;
                Fail("invalid escape in a string");
        }
        if (e != 'u') {
            if (scratch) scratch->push_back(plain);
            i += 2;
            continue;
        }
        std::uint32_t cp = ReadHex4(i + 2);
        i += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only bytes that the window surely holds are looked at here (an escape's first two
            // come before the closing quote); the low half's digits are read as any escape's.
            if (i + 2 > n || s[i] != '\\' || s[i + 1] != 'u') {
                pos_ = i;
                Fail("unpaired surrogate escape in a string");
            }
            std::uint32_t low = ReadHex4(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) {
                pos_ = i;
                Fail("unpaired surrogate escape in a string");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            pos_ = i - 6;
            Fail("unpaired surrogate escape in a string");
        }
        if (scratch) AppendUtf8(*scratch, cp);
    }
}

void JsonReader::EnterContainer() {
    if (++depth_ > kMaxDepth) {
        Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
}

bool JsonReader::BeginObject() {
    if (Peek() != '{') Fail("expected an object, found " + Found(text_, pos_));
    EnterContainer();
    ++pos_;
    SkipWhiteSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        --depth_;
        return false;
    }
    return true;
}

std::string_view JsonReader::ReadMemberName(std::string& scratch) {
    if (Peek() != '"') Fail("expected a member name, found " + Found(text_, pos_));
    BufferToken();
    std::string_view name = ScanString(&scratch);
    // The caller keeps the name while the value is read, which may move a window on.
    if (source_ != nullptr && name.data() != scratch.data()) name = scratch.assign(name);
    Expect(':', "':'");
    return name;
}

bool JsonReader::NextMember() {
    SkipWhiteSpace();
    if (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == ',') {
            ++pos_;
            if (Peek() != '"')
                Fail("expected a member name after ',', found " + Found(text_, pos_));
            return true;
        }
        if (c == '}') {
            ++pos_;
            --depth_;
            return false;
        }
    }
    Fail("expected ',' or '}', found " + Found(text_, pos_));
}

bool JsonReader::BeginArray() {
    if (Peek() != '[') Fail("expected an array, found " + Found(text_, pos_));
    EnterContainer();
    ++pos_;
    SkipWhiteSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        --depth_;
        return false;
    }
    return true;
}

bool JsonReader::NextElement() {
    SkipWhiteSpace();
    if (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c == ',') {
            ++pos_;
            if (Peek() == ']') Fail("trailing comma in an array");
            return true;
        }
        if (c == ']') {
            ++pos_;
            --depth_;
            return false;
        }
    }
    Fail("expected ',' or ']', found " + Found(text_, pos_));
}

void JsonReader::SkipValue() {
    switch (Peek()) {
        case '{':
            if (BeginObject()) {
                do {
                    if (Peek() != '"') Fail("expected a member name, found " + Found(text_, pos_));
                    BufferToken();
                    ScanString(nullptr);
                    Expect(':', "':'");
                    SkipValue();
                } while (NextMember());
            }
            return;
        case '[':
            if (BeginArray()) {
                do {
                    SkipValue();
                } while (NextElement());
            }
            return;
        case '"':
            BufferToken();
            ScanString(nullptr);
            return;
        case 't':
        case 'f':
            ReadBool();
            return;
        case 'n':
            ExpectLiteral("null");
            return;
        default:
            BufferToken();
            ScanNumber("a JSON value");
            return;
    }
}

void JsonReader::Finish() {
    SkipWhiteSpace();
    if (pos_ != text_.size()) Fail("unexpected text after the JSON value: " + Found(text_, pos_));
}

}  // namespace contract
