/*
 * Builds the whole bitmap in one byte vector: file header, info header, then pixel rows. Put16 and
 * Put32 only append, so the order of the calls is the file's layout. The sizes are worked out
 * first because the headers state them before any pixel is written.
 */
#include "engine/position/bmp_image.h"

#include <stdexcept>

namespace engine {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, so the bytes come out little-endian on any host: 0xFF102030 becomes 30 20 10 FF.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

std::vector<std::uint8_t> EncodeBmp(const platform::CapturedImage& image) {
    // Signs are tested first, since the casts would turn a negative size into a huge one.
    if (image.Width <= 0 || image.Height <= 0 ||
        image.Pixels.size() !=
            static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height)) {
        throw std::invalid_argument("bitmap size does not match its pixels");
    }
    constexpr std::uint32_t kFileHeader = 14;
    constexpr std::uint32_t kInfoHeader = 40;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(image.Pixels.size() * 4);

    std::vector<std::uint8_t> out;
    out.reserve(kFileHeader + kInfoHeader + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    // A 2 x 2 image has 16 pixel bytes, which makes 70 in all.
    Put32(out, kFileHeader + kInfoHeader + pixelBytes);
    Put32(out, 0);
    Put32(out, kFileHeader + kInfoHeader);
    Put32(out, kInfoHeader);
    Put32(out, static_cast<std::uint32_t>(image.Width));
    Put32(out, static_cast<std::uint32_t>(image.Height));  // positive: rows stored bottom-up
    Put16(out, 1);                                         // planes
    Put16(out, 32);                                        // bits per pixel
    Put32(out, 0);                                         // uncompressed
    Put32(out, pixelBytes);
    Put32(out, 3780);  // 96 dots per inch
    Put32(out, 3780);
    Put32(out, 0);
    Put32(out, 0);
    // Four-byte pixels end every row on a four-byte boundary, so the row padding of the format is
    // not needed.
    for (std::int32_t row = image.Height - 1; row >= 0; --row) {
        const std::uint32_t* line =
            image.Pixels.data() + static_cast<std::size_t>(row) * image.Width;
        for (std::int32_t col = 0; col < image.Width; ++col) Put32(out, line[col]);  // B, G, R, A
    }
    return out;
}

}  // namespace engine
