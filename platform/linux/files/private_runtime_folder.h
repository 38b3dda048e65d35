#pragma once
// The folder of this user's own sockets: "vorlix-lumo" in XDG_RUNTIME_DIR, made with mode 0700
// when missing. Without XDG_RUNTIME_DIR no fixed name is safe (another user may have made a
// folder of that name in the temporary folder first), so each process makes a fresh private
// folder with mkdtemp, once, and hands it to the programs it starts (kInheritedVariable); a
// program started so uses the folder it was handed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::linux_adapter {

// The environment variable that hands a fresh folder to a started program.
inline constexpr char kInheritedVariable[] = "VORLIX_LUMO_RUNTIME_DIR";

// Returns the folder, made when missing; `note` receives a sentence for the log when this call
// made a fresh folder. Throws PathError (paths.h) when it cannot be made, or when it is not a
// real folder owned by this user and closed to everybody else.
std::filesystem::path PrivateRuntimeFolder(
    const std::function<void(const std::string&)>& note = {});

// "NAME=value" for the programs this process starts, while it uses a fresh folder; otherwise
// nothing.
std::optional<std::string> RuntimeFolderForChildren();

}  // namespace platform::linux_adapter
