#pragma once
// A shell that remembers what it was asked to open instead of opening it.
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/shell.h"

namespace host::testing {

class RecordingShell final : public platform::IShell {
public:
    bool Open(const std::string& target) override {
        Opened.push_back(target);
        return true;
    }
    std::unique_ptr<platform::IPrivateOpening> OpenPrivately(const std::string& address) override {
        Open(address);
        return std::make_unique<platform::IPrivateOpening>();
    }
    std::vector<std::string> Opened;
};

}  // namespace host::testing
