#pragma once
// Port: whether the desktop is set to a light or a dark look, and when that changes.
#include <functional>
#include <memory>

namespace platform {

enum class Theme { Light = 1, Dark = 2 };

class ISystemTheme {
public:
    virtual ~ISystemTheme() = default;

    // The desktop's theme now.
    virtual Theme Current() = 0;

    // Called (on the UI thread) after the desktop's colours changed; replaces an earlier handler.
    virtual void SetChangedHandler(std::function<void()> changed) = 0;
};

// Made on the UI thread.
std::unique_ptr<ISystemTheme> MakeSystemTheme();

}  // namespace platform
