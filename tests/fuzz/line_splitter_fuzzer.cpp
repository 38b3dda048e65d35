// The overlay's pipe and the game's log arrive as bytes in pieces of any size. Whatever they
// hold, the lines that come out are valid UTF-8 without line ends, and no byte is lost or made
// up: cutting the same bytes into other pieces gives the same lines. A reader that skips lines
// past a length (the game-log watch) never hands on a line much longer than that.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/base/valid_utf8.h"
#include "host/overlay/line_splitter.h"

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// The lines of `bytes` handed over in pieces of `pieceSize`; a line that grows past `maxLine`
// without ending is skipped.
std::vector<std::string> Split(std::string_view bytes, std::size_t pieceSize,
                               std::size_t maxLine = kNoLimit) {
    host::LineSplitter splitter;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
        splitter.Append(bytes.substr(at, pieceSize));
        while (auto line = splitter.TakeLine()) {
            lines.push_back(*line);
        }
        if (splitter.PendingSize() > maxLine) {
            splitter.SkipLine();
        }
    }
    if (auto rest = splitter.TakeRest()) {
        lines.push_back(*rest);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t pieceSize = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<std::string> lines = Split(bytes, pieceSize);
    for (const auto& line : lines) {
        if (line.find_first_of("\r\n") != std::string::npos || host::ToValidUtf8(line) != line) {
            std::abort();
        }
    }
    if (Split(bytes, bytes.size() + 1) != lines) {
        std::abort();
    }
    // A replacement character takes three bytes for one ill-formed byte.
    const std::size_t maxLine = data[0] / 16;
    for (const auto& line : Split(bytes, pieceSize, maxLine)) {
        if (line.find_first_of("\r\n") != std::string::npos ||
            line.size() > 3 * (maxLine + pieceSize)) {
            std::abort();
        }
    }
    return 0;
}
