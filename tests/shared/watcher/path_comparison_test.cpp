/*
 * Checks that two paths match when they differ only in letter case, in ASCII as well as in
 * accented Latin and Cyrillic letters, and that a different letter or an extra character still
 * tells them apart.
 */
#include "shared/watcher/path_comparison.h"

#include <gtest/gtest.h>

namespace {

TEST(PathComparison, LettersCompareWithoutRegardToCase) {
    // The rows with 0xFF show that invalid UTF-8 does not switch off case matching for ASCII: x
    // and X still match there.
    struct Row {
        const char* A;
        const char* B;
        bool Same;
    };
    for (const Row& row : {
             Row{"/games/MTA Tarrow/Multi Theft Auto.exe", "/Games/mta tarrow/MULTI THEFT AUTO.EXE",
                 true},
             Row{"/Игры/MTA", "/иГРЫ/mta", true},  // Cyrillic
             Row{"/Ёлка/Çà", "/ёЛКА/çÀ", true},    // Cyrillic Ё, Latin-1
             Row{"/Łódź", "/łÓDŹ", true},          // Latin Extended-A
             Row{"/games/MTA", "/games/MTA2", false},
             Row{"/games/MTA", "/games/MT", false},
             Row{"/games/a", "/games/b", false},
             Row{"/x\xFF", "/X\xFF", true},  // invalid UTF-8 compares bytewise
             Row{"/x\xFF", "/x\xFE", false},
         }) {
        EXPECT_EQ(shared::SamePathIgnoringCase(row.A, row.B), row.Same) << row.A << " | " << row.B;
    }
}

}  // namespace
