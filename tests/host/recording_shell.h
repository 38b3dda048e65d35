#pragma once
// A shell that remembers what it was asked to open instead of opening it.
#include <string>
#include <vector>

#include "platform/shell.h"

namespace host::testing {

class RecordingShell final : public platform::IShell {
public:
    bool Open(const std::string& target) override {
        Opened.push_back(target);
        return true;
    }
    std::vector<std::string> Opened;
};

}  // namespace host::testing
