#pragma once
// A virtual X server of the test's own, so that key presses, pointer buttons and the focus of one
// test never reach another test running at the same time.
#include <string>

namespace test_support {

class PrivateXServer {
public:
    // Starts Xvfb on the first free display number and waits until it accepts clients.
    PrivateXServer();
    // The same with a screen of the given geometry, such as "1920x1080x24".
    explicit PrivateXServer(const std::string& screen);
    // Stops the server if it still runs.
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // The display name, such as ":3".
    const std::string& DisplayName() const { return displayName_; }

    // Ends the server and waits for it to exit (repeating the TERM until it has); every
    // connection to it is lost.
    void Stop();

private:
    int pid_ = -1;
    std::string displayName_;
};

}  // namespace test_support
