#pragma once
// Port: hand a web address or a folder to the desktop's default handler (the browser, the file
// manager).
#include <memory>
#include <string>

namespace platform {

class IShell {
public:
    virtual ~IShell() = default;

    // Opens `target`, a web address or a folder path, with the desktop's default handler, and
    // does not wait for it. The target is passed on as it is, never read by a command shell.
    // Returns whether the handler could be started.
    virtual bool Open(const std::string& target) = 0;
};

std::unique_ptr<IShell> MakeShell();

}  // namespace platform
