#pragma once
// Short decimal numbers read with a single IEEE operation. A JSON number whose digits, taken as
// one integer m, stay within 2^53 and whose decimal exponent e lies within +-22 has m and 10^|e|
// both exact in double precision, so one multiplication or division gives the correctly rounded
// double (Clinger's fast path), the very value std::from_chars gives.
//
// For single precision that double is rounded once more. Rounding twice can only differ from
// rounding once when the first rounding lands exactly halfway between two floats (every float
// and every such midpoint is a double, and rounding is monotonic), so those few values are left
// to the full conversion. Within these bounds every result is a normal float.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "contract/text/byte_classes.h"

namespace contract {

namespace detail {

inline constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool IsDecimalDigit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}

inline std::uint64_t DigitValue(char c) {
    return static_cast<std::uint64_t>(c - '0');
}

inline constexpr std::uint64_t kPowersOfTen[] = {1,      10,      100,      1000,     10000,
                                                 100000, 1000000, 10000000, 100000000};

// The value of up to eight digit values (0..9), one a byte, the first digit in the lowest byte and
// the last one in the highest, the bytes before the first digit zero.
inline std::uint32_t DigitsValue(std::uint64_t digits) {
    digits = (digits * 10) + (digits >> 8);  // pairs of digits
    digits = (((digits & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
              (((digits >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
             32;
    return static_cast<std::uint32_t>(digits);
}

// The value of the first `count` (1..8) bytes of `chunk`, all of them ASCII digits.
inline std::uint32_t LeadingDigitsValue(std::uint64_t chunk, int count) {
    return DigitsValue((chunk & 0x0F0F0F0F0F0F0F0F) << (8 * (8 - count)));
}

// Appends the run of digits at `p` to `mantissa` (which wraps around past 19 digits), eight at a
// time while eight bytes remain; answers where the run ends.
inline const char* AppendDigits(const char* p, const char* last, std::uint64_t& mantissa) {
    while (last - p >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        const int count = std::countr_zero(~DigitBytes(chunk) & kHighBits) / 8;
        if (count == 0) return p;
        mantissa = mantissa * kPowersOfTen[count] + LeadingDigitsValue(chunk, count);
        p += count;
        if (count < 8) return p;
    }
    while (p != last && IsDecimalDigit(*p)) mantissa = mantissa * 10 + DigitValue(*p++);
    return p;
}

}  // namespace detail

// Reads the JSON number at `first` when it is short (see above). Answers the end of the number,
// or nullptr, having set nothing, for anything else: a number too long or too far from one, and
// text that breaks the grammar of numbers, which the caller reads and refuses the careful way.
template <class Float>
const char* ReadShortDecimal(const char* first, const char* last, Float& value) {
    static_assert(std::is_same_v<Float, float> || std::is_same_v<Float, double>);
    const char* p = first;
    const bool negative = p != last && *p == '-';
    if (negative) ++p;
    if (p == last || !detail::IsDecimalDigit(*p)) return nullptr;
    const char* digitsBegin = p;
    std::uint64_t mantissa = 0;
    if (*p == '0') {
        ++p;
        if (p != last && detail::IsDecimalDigit(*p)) return nullptr;  // a leading zero
    } else {
        p = detail::AppendDigits(p, last, mantissa);
    }
    auto digitCount = p - digitsBegin;
    int exponent = 0;
    if (p != last && *p == '.') {
        ++p;
        const char* fractionBegin = p;
        p = detail::AppendDigits(p, last, mantissa);
        if (p == fractionBegin) return nullptr;
        digitCount += p - fractionBegin;
        if (digitCount > 19) return nullptr;  // the mantissa may have wrapped around
        exponent = -static_cast<int>(p - fractionBegin);
    }
    if (digitCount > 19) return nullptr;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p != last && (*p == '+' || *p == '-')) negativeExponent = *p++ == '-';
        const char* exponentBegin = p;
        int written = 0;
        while (p != last && detail::IsDecimalDigit(*p)) {
            if (p - exponentBegin >= 4) return nullptr;
            written = written * 10 + static_cast<int>(detail::DigitValue(*p++));
        }
        if (p == exponentBegin) return nullptr;
        exponent += negativeExponent ? -written : written;
    }
    if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return nullptr;
    double magnitude = static_cast<double>(mantissa);
    if (exponent < 0) {
        magnitude /= detail::kExactPowersOfTen[-exponent];
    } else {
        magnitude *= detail::kExactPowersOfTen[exponent];
    }
    if constexpr (std::is_same_v<Float, float>) {
        // The 29 bits a float drops, holding exactly one half: a tie between two floats.
        constexpr std::uint64_t kDropped = (std::uint64_t{1} << 29) - 1;
        if ((std::bit_cast<std::uint64_t>(magnitude) & kDropped) == std::uint64_t{1} << 28) {
            return nullptr;
        }
    }
    const auto result = static_cast<Float>(magnitude);
    value = negative ? -result : result;
    return p;
}

}  // namespace contract
