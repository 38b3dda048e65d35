#pragma once
// Port: hand a web address or a folder to the desktop's default handler (the browser, the file
// manager).
#include <memory>
#include <string>

namespace platform {

// A private address open in the browser; ending it removes what was made to keep it private.
class IPrivateOpening {
public:
    virtual ~IPrivateOpening() = default;
};

class IShell {
public:
    virtual ~IShell() = default;

    // Opens `target`, a web address or a folder path, with the desktop's default handler, and
    // does not wait for it. The target is passed on as it is, never read by a command shell.
    // Returns whether the handler could be started.
    virtual bool Open(const std::string& target) = 0;

    // Opens the web address `address`, which holds values nobody else may learn, in the
    // default browser without it appearing on any process's command line: the browser is given
    // a page of this user's own, readable by nobody else, that sends it on to the address. The
    // page lasts as long as the returned opening. Nothing when the handler could not be started
    // (the page is then gone already).
    virtual std::unique_ptr<IPrivateOpening> OpenPrivately(const std::string& address) = 0;
};

std::unique_ptr<IShell> MakeShell();

}  // namespace platform
