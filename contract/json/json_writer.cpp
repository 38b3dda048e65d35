/*
 * Turns numbers, strings and byte arrays into JSON text appended to one caller-owned string.
 * Floating-point values go through to_chars for their shortest digits, which AppendDotNetForm then
 * lays out in fixed or exponent notation. Strings are copied in runs of safe bytes, and whatever
 * interrupts a run is escaped, so string output is pure ASCII. Text is appended as it is produced,
 * so a failure leaves what was written before it in the string.
 */
#include "contract/json/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "contract/json/json_failure.h"
#include "contract/text/base64.h"
#include "contract/text/utf8.h"

namespace contract {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Printable ASCII that the default encoder leaves as it is.
constexpr std::array<bool, 256> MakeSafeTable() {
    // Every entry starts false, so control characters, 0x7F and all bytes from 0x80 up stay unsafe
    // and stop the copying run in WriteString.
    std::array<bool, 256> safe{};
    for (int c = 0x20; c < 0x7F; ++c) safe[static_cast<std::size_t>(c)] = true;
    for (char c : {'"', '&', '\'', '+', '<', '>', '`', '\\'}) {
        safe[static_cast<unsigned char>(c)] = false;
    }
    return safe;
}

constexpr std::array<bool, 256> kSafe = MakeSafeTable();

void AppendUnicodeEscape(std::string& out, std::uint32_t unit) {
    char escape[6] = {'\\',
                      'u',
                      kHex[(unit >> 12) & 15],
                      kHex[(unit >> 8) & 15],
                      kHex[(unit >> 4) & 15],
                      kHex[unit & 15]};
    out.append(escape, 6);
}

// Decodes one UTF-8 sequence at s[i]; answers the code point and its length, or U+FFFD and 1
// for a byte that does not start a valid sequence.
std::uint32_t DecodeUtf8(std::string_view s, std::size_t i, std::size_t& length) {
    std::size_t end = i;
    const std::optional<std::uint32_t> codePoint = DecodeUtf8At(s, end);
    // A failed decode still counts one byte, so the loop in WriteString moves on and tries again
    // at the next byte.
    length = codePoint ? end - i : 1;
    return codePoint.value_or(0xFFFD);
}

[[noreturn]] void FailNonFinite() {
    detail::JsonFailure failure;
    failure.reason = "a non-finite number (NaN or infinity) cannot be written";
    throw failure;
}

// `scientific` is to_chars' shortest scientific text: "[-]d[.ddd]e[+-]XX".
void AppendDotNetForm(std::string& out, std::string_view scientific, int maxFixedDigits) {
    std::size_t i = 0;
    if (scientific[0] == '-') {
        out.push_back('-');
        ++i;
    }
    // Collects the significant digits without the point; the shortest form of a double has at most
    // 17.
    char digits[32];
    std::size_t count = 0;
    for (; scientific[i] != 'e'; ++i) {
        if (scientific[i] != '.') digits[count++] = scientific[i];
    }
    int exponent = 0;
    // from_chars accepts a leading minus but not a plus, so a plus is stepped over.
    std::from_chars(scientific.data() + i + 1 + (scientific[i + 1] == '+'),
                    scientific.data() + scientific.size(), exponent);
    // Number of digits that stand before the decimal point: 1.5e+02 has digits 15 and position 3,
    // giving 150.
    const int digitPosition = exponent + 1;
    // For a double, 1e+17 has position 18 and becomes 1E+17, while 1e+16 is still written out. At
    // the low end 1e-04 has position -3 and gives 0.0001, but 1e-05 has -4 and gives 1E-05.
    if (digitPosition > maxFixedDigits || digitPosition < -3) {
        out.push_back(digits[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(digits + 1, count - 1);
        }
        out.push_back('E');
        out.push_back(exponent < 0 ? '-' : '+');
        int magnitude = std::abs(exponent);
        if (magnitude < 10) out.push_back('0');
        out.append(std::to_string(magnitude));
        return;
    }
    if (digitPosition <= 0) {
        // 1.2e-03 has position -2: two zeros follow the point, then the digits, giving 0.0012.
        out.append("0.");
        out.append(static_cast<std::size_t>(-digitPosition), '0');
        out.append(digits, count);
    } else if (static_cast<std::size_t>(digitPosition) >= count) {
        // Zero also lands here: 0e+00 has one digit and position 1, so no padding is added.
        out.append(digits, count);
        out.append(static_cast<std::size_t>(digitPosition) - count, '0');
    } else {
        out.append(digits, static_cast<std::size_t>(digitPosition));
        out.push_back('.');
        out.append(digits + digitPosition, count - static_cast<std::size_t>(digitPosition));
    }
}

template <class Float>
void AppendNumber(std::string& out, Float value, int maxFixedDigits) {
    // Must come before to_chars, whose text for infinity or NaN has no 'e', the character that
    // ends the digit loop in AppendDotNetForm.
    if (!std::isfinite(value)) FailNonFinite();
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    AppendDotNetForm(out, std::string_view(buffer, static_cast<std::size_t>(end - buffer)),
                     maxFixedDigits);
}

}  // namespace

void AppendShortestNumber(std::string& out, double value) {
    AppendNumber(out, value, 17);
}

void AppendShortestNumber(std::string& out, float value) {
    // The value must stay a float: widened to double, 0.1f would need the digits
    // 0.10000000149011612 to read back.
    AppendNumber(out, value, 9);
}

void JsonWriter::WriteInt32(std::int32_t value) {
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
}

void JsonWriter::WriteInt64(std::int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out_.append(buffer, end);
}

void JsonWriter::WriteSingle(float value) {
    // Integral values in the exact range need no shortest-digit search.
    if (value <= 1e7f && value >= -1e7f &&
        value == static_cast<float>(static_cast<std::int32_t>(value)) &&
        !(value == 0 && std::signbit(value))) {
        // The range test runs before the cast because casting an out-of-range float to an integer
        // is undefined. NaN fails that test and so reaches the failure in AppendNumber; negative
        // zero is kept out because an integer would lose its sign.
        WriteInt32(static_cast<std::int32_t>(value));
        return;
    }
    AppendShortestNumber(out_, value);
}

void JsonWriter::WriteDouble(double value) {
    AppendShortestNumber(out_, value);
}

void JsonWriter::WriteString(std::string_view utf8) {
    out_.push_back('"');
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        std::size_t run = i;
        while (run < n && kSafe[static_cast<unsigned char>(utf8[run])]) ++run;
        out_.append(utf8.data() + i, run - i);
        i = run;
        if (i >= n) break;
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            switch (c) {
                case '\\':
                    out_.append("\\\\");
                    break;
                case '\b':
                    out_.append("\\b");
                    break;
                case '\t':
                    out_.append("\\t");
                    break;
                case '\n':
                    out_.append("\\n");
                    break;
                case '\f':
                    out_.append("\\f");
                    break;
                case '\r':
                    out_.append("\\r");
                    break;
                default:
                    AppendUnicodeEscape(out_, c);
                    break;
            }
            ++i;
            continue;
        }
        std::size_t length = 1;
        std::uint32_t cp = DecodeUtf8(utf8, i, length);
        if (cp >= 0x10000) {
            // JSON escapes hold 16 bits, so larger code points are split into a surrogate pair.
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give
            // DE00.
            cp -= 0x10000;
            AppendUnicodeEscape(out_, 0xD800 + (cp >> 10));
            AppendUnicodeEscape(out_, 0xDC00 + (cp & 0x3FF));
        } else {
            AppendUnicodeEscape(out_, cp);
        }
        i += length;
    }
    out_.push_back('"');
}

void JsonWriter::WriteBase64(std::span<const std::uint8_t> bytes) {
    out_.push_back('"');
    // Appended directly, since WriteString would turn each '+' of the Base64 alphabet into an
    // escape.
    AppendBase64(out_, bytes);
    out_.push_back('"');
}

}  // namespace contract
