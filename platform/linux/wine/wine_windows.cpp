// The prefix's top-level windows with their X11 windows and handles, as our process lister
// reports them from inside the prefix.
#include "platform/wine/wine_windows.h"

#include <functional>

#include "platform/linux/wine/wine_process_list.h"

namespace platform {
namespace {

using linux_detail::WineWindow;

class LinuxWineWindows final : public IWineWindows {
public:
    std::optional<WindowHandle> HandleOf(const WineEnvironment& wine, WindowId window) override {
        const auto found = Find(wine, [window](const WineWindow& w) { return w.X11 == window; });
        return found ? std::optional(found->Handle) : std::nullopt;
    }

    std::optional<WindowId> X11WindowOf(const WineEnvironment& wine, std::int64_t handle) override {
        const auto significant = static_cast<WindowHandle>(handle);
        const auto found =
            Find(wine, [significant](const WineWindow& w) { return w.Handle == significant; });
        return found ? std::optional(found->X11) : std::nullopt;
    }

private:
    static std::optional<WineWindow> Find(const WineEnvironment& wine,
                                          const std::function<bool(const WineWindow&)>& wanted) {
        const auto processes =
            linux_detail::ListWindowsProcesses({wine.Prefix, wine.Loader.string()});
        if (!processes) return std::nullopt;
        // Windows of the prefix shown on two X displays may carry the same X11 id: a value
        // that names more than one window names none.
        std::optional<WineWindow> found;
        for (const auto& process : *processes) {
            for (const WineWindow& window : process.Windows) {
                if (!wanted(window)) continue;
                if (found) return std::nullopt;
                found = window;
            }
        }
        return found;
    }
};

}  // namespace

std::unique_ptr<IWineWindows> MakeWineWindows() {
    return std::make_unique<LinuxWineWindows>();
}

}  // namespace platform
