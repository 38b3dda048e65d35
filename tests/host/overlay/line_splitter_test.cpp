/*
 * Feeds text to a line splitter piece by piece and checks which lines come out, what is left as
 * the rest, and how a line can be skipped. The table tests give each case a fresh splitter and
 * drain it after every piece, so what is tested is the state carried from one Append to the next:
 * a CR whose LF may still come, a half-received byte-order mark, an unfinished line. TakeRest is
 * asked last, because it hands out the unfinished text and empties it.
 */
#include "host/overlay/line_splitter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    std::optional<std::string> rest;
};

// Stops at the first empty optional, meaning no finished line is waiting. An empty line is an
// optional holding "", so it does not end the loop.
std::vector<std::string> DrainLines(host::LineSplitter& splitter) {
    std::vector<std::string> lines;
    while (auto line = splitter.TakeLine()) {
        lines.push_back(*line);
    }
    return lines;
}

TEST(LineSplitter, CutsLinesAtLfCrAndCrLfAcrossPieces) {
    // A hex escape takes as many hex digits as follow, so "\xBF" and "a\n" are separate literals;
    // joined, the "a" would become part of the escape. In the "empty lines" case LF, CR LF and CR
    // end one line each, which makes three.
    const SplitCase cases[] = {
        {"every kind of line end", {"a\nb\rc\r\nd\n"}, {"a", "b", "c", "d"}, std::nullopt},
        {"CR LF split between pieces", {"a\r", "\nb\n"}, {"a", "b"}, std::nullopt},
        {"CR at a piece's end, then text", {"a\r", "b\n"}, {"a", "b"}, std::nullopt},
        {"empty lines", {"\n\r\n\r"}, {"", "", ""}, std::nullopt},
        {"text after the last line end", {"a\nbc"}, {"a"}, "bc"},
        {"line in many pieces",
         {"{\"Ide", "ntifier\":", "\"x\"}", "\r\n"},
         {"{\"Identifier\":\"x\"}"},
         std::nullopt},
        {"byte-order mark at the start",
         {"\xEF\xBB\xBF"
          "a\n"},
         {"a"},
         std::nullopt},
        {"byte-order mark split over pieces",
         {"\xEF", "\xBB",
          "\xBF"
          "a\n"},
         {"a"},
         std::nullopt},
        {"byte-order mark later is text",
         {"a\n\xEF\xBB\xBF"
          "b\n"},
         {"a",
          "\xEF\xBB\xBF"
          "b"},
         std::nullopt},
        {"start that is not a byte-order mark",
         {"\xEF\xBB", "x\n"},
         {"\xEF\xBF\xBD"
          "x"},
         std::nullopt},
        {"byte-order mark only", {"\xEF\xBB\xBF"}, {}, std::nullopt},
        {"ill-formed UTF-8",
         {"\xFFok\n"},
         {"\xEF\xBF\xBD"
          "ok"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        host::LineSplitter splitter;
        std::vector<std::string> lines;
        for (const auto& piece : c.pieces) {
            // After "a\r" the line "a" is already complete. The LF opening the next piece must
            // then be swallowed, or an empty line would appear before "b".
            splitter.Append(piece);
            for (auto& line : DrainLines(splitter)) {
                lines.push_back(line);
            }
        }
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(splitter.TakeRest(), c.rest) << c.name;
    }
}

TEST(LineSplitter, GoesOnAfterTheRestWasTaken) {
    host::LineSplitter splitter;
    splitter.Append("ab");
    EXPECT_EQ(splitter.TakeLine(), std::nullopt);
    EXPECT_EQ(splitter.TakeRest(), "ab");
    EXPECT_EQ(splitter.TakeRest(), std::nullopt);
    splitter.Append("c\r");
    EXPECT_EQ(DrainLines(splitter), std::vector<std::string>{"c"});
    // This LF belongs to the CR that ended "c", although the lines were drained in between.
    splitter.Append("\nd\n");
    EXPECT_EQ(DrainLines(splitter), std::vector<std::string>{"d"});
}

TEST(LineSplitter, KeepsALongLineWhole) {
    host::LineSplitter splitter;
    const std::string chunk(4096, 'x');
    // The line grows to 64 * 4096 = 262144 bytes with no line end, and asking for a line on the
    // way must not cut or lose any of it.
    for (int i = 0; i < 64; ++i) {
        splitter.Append(chunk);
        EXPECT_EQ(splitter.TakeLine(), std::nullopt);
    }
    splitter.Append("\n");
    EXPECT_EQ(splitter.TakeLine(), std::string(64 * 4096, 'x'));
}

TEST(LineSplitter, ASkippedLineIsDroppedUpToItsLineEnd) {
    struct SkipCase {
        const char* name;
        std::vector<std::string> after;  // pieces appended once the line is skipped
        std::vector<std::string> lines;
        std::optional<std::string> rest;
    };
    const SkipCase cases[] = {
        {"rest of the line, then lines", {"yy", "yy\nnext\n"}, {"next"}, std::nullopt},
        {"CR LF split after the skipped line", {"yy\r", "\nnext\n"}, {"next"}, std::nullopt},
        {"CR alone ends it", {"yy\rnext\n"}, {"next"}, std::nullopt},
        {"no line end yet: nothing is kept", {"yyyy", "yy"}, {}, std::nullopt},
        {"text after the line end stays", {"y\nab"}, {}, "ab"},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(c.name);
        host::LineSplitter splitter;
        splitter.Append("first\nxxxx");
        EXPECT_EQ(DrainLines(splitter), std::vector<std::string>{"first"});
        // Draining took "first", so the unfinished "xxxx" is pending. Skipping drops those four
        // bytes at once and then whatever arrives up to the next line end: with "y\nab" the "y"
        // goes and "ab" stays as the rest.
        splitter.SkipLine();
        EXPECT_EQ(splitter.PendingSize(), 0u);
        std::vector<std::string> lines;
        for (const std::string& piece : c.after) {
            splitter.Append(piece);
            for (auto& line : DrainLines(splitter)) lines.push_back(line);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(splitter.TakeRest(), c.rest);
    }
}

}  // namespace
