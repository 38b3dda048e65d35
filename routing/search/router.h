#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "routing/network/coordinate.h"
#include "routing/network/router_db.h"
#include "routing/profiles/vehicle.h"
#include "routing/search/path_search.h"
#include "routing/search/profile_graph.h"
#include "routing/search/resolver.h"
#include "routing/search/result.h"
#include "routing/search/route.h"
#include "routing/search/router_point.h"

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
    Result<Route> TryCalculate(const Profile& profile, const RouterPoint& source,
                               const RouterPoint& target) const;
    Route Calculate(const Profile& profile, const RouterPoint& source,
                    const RouterPoint& target) const;
    // The same between two coordinates, each resolved within the default search distance first.
    Result<Route> TryCalculate(const Profile& profile, float sourceLatitude, float sourceLongitude,
                               float targetLatitude, float targetLongitude) const;

    // Where a router point lies on the network.
    Coordinate LocationOnNetwork(const RouterPoint& point) const;

private:
    // What the router keeps per profile: its factor for every edge-profile id and the graph its
    // searches run on.
    struct ProfileTables {
        std::vector<FactorAndSpeed> factors;
        std::optional<ProfileGraph> graph;  // built by the first route
    };

    // The profile's factors, computed once per profile.
    std::shared_ptr<ProfileTables> Tables(const Profile& profile) const;
    // The profile's search graph, built once per profile.
    const ProfileGraph& GraphOf(ProfileTables& tables) const;
    // Buffers of an earlier search, or new ones; handed back when the search is done.
    std::unique_ptr<SearchBuffers> TakeBuffers() const;
    void ReturnBuffers(std::unique_ptr<SearchBuffers> buffers) const;

    std::shared_ptr<const RouterDb> db_;
    Resolver resolver_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<ProfileTables>> tables_;
    mutable std::vector<std::unique_ptr<SearchBuffers>> spareBuffers_;
};

}  // namespace routing
