#pragma once
// Which of sixteen bytes of text are commas, ASCII digits and zero digits, one bit per byte (the
// first byte in the lowest bit): what the reader of long number arrays looks at first. With
// SSE2 (every x86-64) a few vector instructions answer; elsewhere the same answer comes from
// eight bytes at a time in plain integer arithmetic.
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace contract {

struct ByteClasses {
    std::uint32_t commas = 0;
    std::uint32_t digits = 0;
    std::uint32_t zeros = 0;  // the digit '0'
};

namespace detail {

inline constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The high bit of each byte of `chunk` that equals `byte`, and no other bit.
inline std::uint64_t BytesEqual(std::uint64_t chunk, char byte) {
    const std::uint64_t x = chunk ^ (0x0101010101010101 * static_cast<unsigned char>(byte));
    return ~(((x & kLowBits) + kLowBits) | x) & kHighBits;
}

// The high bit of each byte of `chunk` that is an ASCII digit, and no other bit.
inline std::uint64_t DigitBytes(std::uint64_t chunk) {
    // A digit turns into 0..9 by the XOR; adding 0x76 sets the high bit of anything above 9
    // (without carrying into the next byte), the OR that of anything from 0x80.
    const std::uint64_t x = chunk ^ 0x3030303030303030;
    return ~(((x & kLowBits) + 0x7676767676767676) | x) & kHighBits;
}

// The high bit of each byte of `chunk` below 0x20 or from 0x80 on, and no other bit.
inline std::uint64_t ControlOrNonAsciiBytes(std::uint64_t chunk) {
    // Adding 0x60 to the low seven bits sets the high bit of everything from 0x20 on.
    return (~((chunk & kLowBits) + 0x6060606060606060) | chunk) & kHighBits;
}

// The high bits of the eight bytes gathered into the low eight bits, first byte lowest. Every
// partial product lands on its own bit, so nothing carries.
inline std::uint32_t GatherHighBits(std::uint64_t highBits) {
    return static_cast<std::uint32_t>(((highBits >> 7) * 0x0102040810204080) >> 56);
}

inline ByteClasses ClassifyBytesPortable(const char* sixteen) {
    std::uint64_t low;
    std::uint64_t high;
    std::memcpy(&low, sixteen, 8);
    std::memcpy(&high, sixteen + 8, 8);
    ByteClasses classes;
    classes.commas = GatherHighBits(BytesEqual(low, ',')) | GatherHighBits(BytesEqual(high, ','))
                                                                << 8;
    classes.digits = GatherHighBits(DigitBytes(low)) | GatherHighBits(DigitBytes(high)) << 8;
    classes.zeros = GatherHighBits(BytesEqual(low, '0')) | GatherHighBits(BytesEqual(high, '0'))
                                                               << 8;
    return classes;
}

}  // namespace detail

// The classes of the sixteen bytes at `sixteen`.
inline ByteClasses ClassifyBytes(const char* sixteen) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
    const __m128i commas = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(','));
    // Digits are the bytes that stay at most 9 after subtracting '0' (without sign).
    const __m128i offsets = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(offsets, _mm_set1_epi8(9)), offsets);
    ByteClasses classes;
    classes.commas = static_cast<std::uint32_t>(_mm_movemask_epi8(commas));
    classes.digits = static_cast<std::uint32_t>(_mm_movemask_epi8(digits));
    classes.zeros =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0'))));
    return classes;
#else
    return detail::ClassifyBytesPortable(sixteen);
#endif
}

}  // namespace contract
