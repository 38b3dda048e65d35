#pragma once
// The folder of this user's own sockets: "vorlix-lumo" in XDG_RUNTIME_DIR, or
// "/tmp/vorlix-lumo-<uid>" without it. Created with mode 0700 when missing.
#include <filesystem>

namespace platform::linux_adapter {

// Returns the folder, created when missing. Throws PipeError when it cannot be created, or when
// it is not a real folder owned by this user and closed to everybody else.
std::filesystem::path PrivateRuntimeFolder();

}  // namespace platform::linux_adapter
