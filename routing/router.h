#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "routing/coordinate.h"
#include "routing/resolver.h"
#include "routing/result.h"
#include "routing/route.h"
#include "routing/router_db.h"
#include "routing/router_point.h"
#include "routing/search_graph.h"
#include "routing/vehicle.h"

namespace routing {

// Snaps points onto a router database's network and calculates routes over it. Routes always use
// the plain network, also when the database carries a contracted graph. The database must not
// change while a router uses it. Safe to use from several threads.
class Router {
public:
    static constexpr float kDefaultSearchDistance = 50.0f;

    explicit Router(std::shared_ptr<const RouterDb> db);

    const RouterDb& Db() const { return *db_; }

    // The nearest point of a road the profile can use, within `searchDistance` metres. Errors:
    // ResolveFailedError "Could not resolve point at [lat, lon]. Probably too far from closest road
    // or outside of the loaded network." or "Not all routing profiles are supported.".
    Result<RouterPoint> TryResolve(const Profile& profile, float latitude, float longitude,
                                   float searchDistance = kDefaultSearchDistance) const;
    RouterPoint Resolve(const Profile& profile, float latitude, float longitude,
                        float searchDistance = kDefaultSearchDistance) const;

    // The fastest (by the profile's weights) route between two router points. Errors:
    // RouteNotFoundError when none exists; RoutingError "Routing profile is not supported.".
    Result<Route> TryCalculate(const Profile& profile, const RouterPoint& source, const RouterPoint& target) const;
    Route Calculate(const Profile& profile, const RouterPoint& source, const RouterPoint& target) const;
    // The same between two coordinates, each resolved within the default search distance first.
    Result<Route> TryCalculate(const Profile& profile, float sourceLatitude, float sourceLongitude,
                               float targetLatitude, float targetLongitude) const;

    // Where a router point lies on the network.
    Coordinate LocationOnNetwork(const RouterPoint& point) const;

private:
    // The profile's factor for every edge-profile id, computed once per profile.
    std::shared_ptr<const std::vector<FactorAndSpeed>> Factors(const Profile& profile) const;

    std::shared_ptr<const RouterDb> db_;
    Resolver resolver_;
    SearchGraph graph_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<const std::vector<FactorAndSpeed>>> factors_;
};

}  // namespace routing
