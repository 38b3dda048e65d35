#pragma once
// A private virtual X server that DISPLAY names while the object lives, so that the programs the
// test starts, and the test itself, use it.
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/private_x_server.h"

namespace test_support {

class PrivateDisplay {
public:
    PrivateDisplay() {
        if (const char* saved = std::getenv("DISPLAY")) saved_ = saved;
        setenv("DISPLAY", server_.DisplayName().c_str(), 1);
    }
    ~PrivateDisplay() {
        if (saved_)
            setenv("DISPLAY", saved_->c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

private:
    PrivateXServer server_;
    std::optional<std::string> saved_;
};

}  // namespace test_support
