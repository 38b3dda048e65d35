#include "platform/process_watch/process_query.h"

#include <chrono>
#include <thread>

#include "platform/linux/processes/proc_table.h"
#include "platform/linux/wine/ascii_case.h"
#include "platform/linux/wine/process_image.h"
#include "platform/linux/wine/wine_parents.h"

namespace platform {
namespace {

using namespace linux_detail;

std::string_view WithoutExe(std::string_view name) {
    return EndsWithIgnoringAsciiCase(name, ".exe") ? name.substr(0, name.size() - 4) : name;
}

constexpr auto kWindowsParentPatience = std::chrono::seconds(2);
constexpr auto kWindowsParentRetry = std::chrono::milliseconds(250);

// A process named by its id and start time, so that a later process with the same id is a
// different one.
class ProcProcess final : public IProcess {
public:
    ProcProcess(ProcessId id, std::uint64_t startTime) : id_(id), startTime_(startTime) {}

    ProcessId Id() const override { return id_; }

    // A process whose first thread has ended lives on while another thread runs.
    bool HasExited() const override {
        auto stat = CurrentStat();
        return !stat || (IsEndedState(stat->State) && !HasLiveThread(id_));
    }

    // For a Windows program run by Wine, the program that started it as Wine knows it (its
    // Linux parent is not that program). Wine is asked again for a moment while the answer is
    // open (another copy of the program starting up, for example).
    std::optional<ProcessId> ParentId() const override {
        auto deadline = std::chrono::steady_clock::now() + kWindowsParentPatience;
        for (;;) {
            auto stat = CurrentStat();
            if (!stat) return std::nullopt;
            auto windowsParents = FindWindowsParents({id_});
            auto windowsParent = windowsParents.find(id_);
            if (windowsParent == windowsParents.end()) return stat->ParentId;
            if (windowsParent->second.Decided) {
                if (windowsParent->second.Id == 0 || !CurrentStat()) return std::nullopt;
                return windowsParent->second.Id;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(kWindowsParentRetry);
        }
    }

    std::filesystem::path MainModulePath() const override {
        std::filesystem::path path;
        try {
            path = ReadMainModulePath(id_);
        } catch (const ProcessImageError& error) {
            throw ProcessQueryError(error.what());
        }
        if (!CurrentStat()) {
            throw ProcessQueryError("process " + std::to_string(id_) + " has ended");
        }
        return path;
    }

private:
    // The process's stat while it is still this process.
    std::optional<ProcStat> CurrentStat() const {
        auto stat = ReadProcStat(id_);
        if (!stat || stat->StartTime != startTime_) return std::nullopt;
        return stat;
    }

    ProcessId id_;
    std::uint64_t startTime_;
};

class ProcProcessQuery final : public IProcessQuery {
public:
    std::vector<std::unique_ptr<IProcess>> GetProcessesByName(std::string_view name) override {
        std::string_view wanted = WithoutExe(name);
        std::vector<std::unique_ptr<IProcess>> found;
        for (ProcessId pid : ListProcessIds()) {
            auto image = ReadImageFileName(pid);
            if (!image || !EqualsIgnoringAsciiCase(WithoutExe(FileNamePart(*image)), wanted)) {
                continue;
            }
            if (auto process = GetProcessById(pid)) found.push_back(std::move(process));
        }
        return found;
    }

    std::unique_ptr<IProcess> GetProcessById(ProcessId id) override {
        if (id <= 0) return nullptr;
        auto stat = ReadProcStat(id);
        if (!stat) return nullptr;
        return std::make_unique<ProcProcess>(id, stat->StartTime);
    }
};

}  // namespace

std::unique_ptr<IProcessQuery> MakeProcessQuery() {
    return std::make_unique<ProcProcessQuery>();
}

}  // namespace platform
