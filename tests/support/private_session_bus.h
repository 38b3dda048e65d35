#pragma once
// A D-Bus session bus of the test's own, so that names a test owns on the bus never clash with
// another test running at the same time.
#include <string>

namespace test_support {

class PrivateSessionBus {
public:
    // Starts dbus-daemon with a session configuration and waits for its address.
    PrivateSessionBus();
    // Stops the daemon.
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The address for DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }

private:
    int pid_ = -1;
    std::string configFile_;
    std::string address_;
};

}  // namespace test_support
