#pragma once
// The names a pipe may have: plain file names, since a pipe's name names a socket file (or, for
// the relay, follows \\.\pipe\ on its command line).
#include <string>

#include "platform/pipes/pipe_listener.h"

namespace platform::linux_detail {

// Throws PipeError when `name` is not a plain file name (empty, ".", "..", or holding "/", "\"
// or a NUL).
inline void ValidatePipeName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        throw PipeError("invalid pipe name \"" + name + "\"");
    }
}

}  // namespace platform::linux_detail
