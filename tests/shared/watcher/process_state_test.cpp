/*
 * Pins the number and the name of the process states, so renumbering or renaming one fails here.
 */
#include "shared/watcher/process_state.h"

#include <gtest/gtest.h>

namespace {

using shared::ProcessState;

TEST(ProcessState, NamesAndValuesAsThePageKnowsThem) {
    struct Row {
        ProcessState State;
        std::int32_t Value;
        const char* Name;
    };
    for (const Row& row :
         {Row{ProcessState::UnExists, 0, "UnExists"},
          Row{ProcessState::AlreadyRunning, 1, "AlreadyRunning"},
          Row{ProcessState::Launching, 2, "Launching"}, Row{ProcessState::Running, 3, "Running"}}) {
        EXPECT_EQ(static_cast<std::int32_t>(row.State), row.Value);
        EXPECT_EQ(shared::ProcessStateName(row.State), row.Name);
    }
    // No enumerator has the value 7, so the name falls back to the number in decimal.
    EXPECT_EQ(shared::ProcessStateName(static_cast<ProcessState>(7)), "7");
}

}  // namespace
