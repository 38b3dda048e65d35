#pragma once
// Port: the folders the system keeps its files in.
#include <filesystem>

namespace platform {

// The folder that holds the running executable.
std::filesystem::path ProgramDirectory();

// The per-user local application-data folder (the root under which "VORLIXAPP/LUMO" lives).
std::filesystem::path LocalApplicationData();

}  // namespace platform
