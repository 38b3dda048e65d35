#pragma once
// Port: the running processes, looked up by name or id, the way the game watcher inspects the
// game and its launcher. A Windows program run by Wine counts under its .exe name.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/processes/process_id.h"

namespace platform {

// A detail of a process could not be read (it has ended, or access was refused).
class ProcessQueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One process, opened by id. The object stays bound to that very process: once it has ended,
// a new process that happens to get the same id is not mistaken for it.
class IProcess {
public:
    virtual ~IProcess() = default;

    virtual ProcessId Id() const = 0;

    // True once the process has ended (also while its parent has not yet collected it).
    virtual bool HasExited() const = 0;

    // The id of the process that started it, or nothing when it cannot be read.
    virtual std::optional<ProcessId> ParentId() const = 0;

    // The full path of the program file the process runs; for a Windows program run by Wine,
    // its Windows path mapped into the Wine prefix. Throws ProcessQueryError when unreadable.
    virtual std::filesystem::path MainModulePath() const = 0;
};

// Safe to use from several threads at once.
class IProcessQuery {
public:
    virtual ~IProcessQuery() = default;

    // Every running process whose program name equals `name`, ignoring case and a trailing
    // ".exe" on either side ("gta_sa" finds "gta_sa.exe" and "GTA_SA.EXE").
    virtual std::vector<std::unique_ptr<IProcess>> GetProcessesByName(std::string_view name) = 0;

    // The process with this id, or nullptr when there is none.
    virtual std::unique_ptr<IProcess> GetProcessById(ProcessId id) = 0;
};

std::unique_ptr<IProcessQuery> MakeProcessQuery();

}  // namespace platform
