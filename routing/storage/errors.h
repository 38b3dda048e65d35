#pragma once

#include <stdexcept>
#include <string>

namespace routing {

// Base of every error the routing library raises.
class RoutingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bytes of a router database are truncated, corrupt or not a router database at all.
class FormatError : public RoutingError {
public:
    using RoutingError::RoutingError;
};

// A vehicle script could not be loaded or failed while it ran.
class VehicleError : public RoutingError {
public:
    using RoutingError::RoutingError;
};

// A point could not be snapped onto the network.
class ResolveFailedError : public RoutingError {
public:
    using RoutingError::RoutingError;
};

// No route exists between two router points. Carries no message of its own, like the routing
// library whose files we read, so callers print the type's standard text.
class RouteNotFoundError : public RoutingError {
public:
    RouteNotFoundError() : RoutingError(kText) {}
    static constexpr const char* kText =
        "Exception of type 'Itinero.Exceptions.RouteNotFoundException' was thrown.";
};

}  // namespace routing
