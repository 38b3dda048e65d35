/*
 * Answers snapping and routing requests through the resolver, the path search and the route
 * builder, and turns exceptions thrown on the way into error results. Tables computes a profile's
 * factors on the first request that needs them, and GraphOf adds the search graph on the first
 * route, so a router used just for snapping builds no graph. A route request borrows search
 * buffers, finds a path, copies its vertices out, hands the buffers back and builds the route. One
 * mutex guards the cached tables, the creation of graphs and the spare buffers, while the searches
 * run outside it.
 */
#include "routing/search/router.h"

#include "routing/network/edge_geometry.h"
#include "routing/search/float_text.h"
#include "routing/search/path_search.h"
#include "routing/search/route_builder.h"

namespace routing {

Router::Router(std::shared_ptr<const RouterDb> db)
    : db_(std::move(db)), resolver_(db_->Network()) {}

std::shared_ptr<Router::ProfileTables> Router::Tables(const Profile& profile) const {
    std::lock_guard lock(mutex_);
    // A new name gets a null entry here. If evaluating throws, the entry stays null and the next
    // call computes it again, because the finished table is stored last.
    auto& cached = tables_[profile.FullName()];
    if (!cached) {
        const AttributesIndex& profiles = db_->EdgeProfiles();
        auto tables = std::make_shared<ProfileTables>();
        const std::uint32_t count = profiles.Count();
        tables->factors.reserve(count);
        // Filled in id order from 0, so a profile id is also the position of its factor.
        for (std::uint32_t id = 0; id < count; ++id)
            tables->factors.push_back(profile.Evaluate(profiles.Get(id)));
        cached = std::move(tables);
    }
    return cached;
}

const ProfileGraph& Router::GraphOf(ProfileTables& tables) const {
    std::lock_guard lock(mutex_);
    // Emplaced at most once per table, so the returned reference stays valid after the lock is
    // released, for as long as the table lives.
    if (!tables.graph) tables.graph.emplace(db_->Network(), tables.factors);
    return *tables.graph;
}

std::unique_ptr<SearchBuffers> Router::TakeBuffers() const {
    std::lock_guard lock(mutex_);
    if (spareBuffers_.empty()) return std::make_unique<SearchBuffers>();
    auto buffers = std::move(spareBuffers_.back());
    spareBuffers_.pop_back();
    return buffers;
}

void Router::ReturnBuffers(std::unique_ptr<SearchBuffers> buffers) const {
    std::lock_guard lock(mutex_);
    spareBuffers_.push_back(std::move(buffers));
}

Result<RouterPoint> Router::TryResolve(const Profile& profile, float latitude, float longitude,
                                       float searchDistance) const {
    try {
        if (!db_->Supports(profile))
            throw ResolveFailedError("Not all routing profiles are supported.");
        const auto tables = Tables(profile);
        if (auto point = resolver_.Resolve(latitude, longitude, searchDistance, tables->factors)) {
            return Result<RouterPoint>::Ok(*point);
        }
        throw ResolveFailedError(
            "Could not resolve point at [" + ShortFloatText(latitude) + ", " +
            ShortFloatText(longitude) +
            "]. Probably too far from closest road or outside of the loaded network.");
    } catch (...) {
        return Result<RouterPoint>::Error(std::current_exception());
    }
}

RouterPoint Router::Resolve(const Profile& profile, float latitude, float longitude,
                            float searchDistance) const {
    return TryResolve(profile, latitude, longitude, searchDistance).Value();
}

Result<Route> Router::TryCalculate(const Profile& profile, const RouterPoint& source,
                                   const RouterPoint& target) const {
    try {
        if (!db_->Supports(profile)) throw RoutingError("Routing profile is not supported.");
        const auto tables = Tables(profile);
        const ProfileGraph& graph = GraphOf(*tables);
        const RoutingNetwork& network = db_->Network();
        std::unique_ptr<SearchBuffers> buffers = TakeBuffers();
        const auto last = FindPath(network, graph, tables->factors, source, target, *buffers);
        std::vector<std::uint32_t> path;
        // The vertices are read from the arena before the buffers go back, since another thread
        // may then take them and overwrite the arena.
        if (last) path = buffers->arena.Vertices(*last);
        ReturnBuffers(std::move(buffers));
        // Thrown after the buffers are back, so a search without a result still leaves them for
        // reuse. If FindPath itself throws, they are freed instead.
        if (!last) throw RouteNotFoundError();
        return Result<Route>::Ok(
            BuildRoute(network, tables->factors, profile.FullName(), source, target, path));
    } catch (...) {
        return Result<Route>::Error(std::current_exception());
    }
}

Route Router::Calculate(const Profile& profile, const RouterPoint& source,
                        const RouterPoint& target) const {
    return TryCalculate(profile, source, target).Value();
}

Result<Route> Router::TryCalculate(const Profile& profile, float sourceLatitude,
                                   float sourceLongitude, float targetLatitude,
                                   float targetLongitude) const {
    const auto source = TryResolve(profile, sourceLatitude, sourceLongitude);
    // A failed source ends the request before the target is tried. The new RoutingError keeps the
    // text of the resolve error but not its type.
    if (source.IsError())
        return Result<Route>::Error(
            std::make_exception_ptr(RoutingError("Failed to resolve: " + *source.ErrorMessage())));
    const auto target = TryResolve(profile, targetLatitude, targetLongitude);
    if (target.IsError())
        return Result<Route>::Error(
            std::make_exception_ptr(RoutingError("Failed to resolve: " + *target.ErrorMessage())));
    return TryCalculate(profile, source.Value(), target.Value());
}

Coordinate Router::LocationOnNetwork(const RouterPoint& point) const {
    return edge_geometry::LocationAt(db_->Network(), point.edgeId, point.offset);
}

}  // namespace routing
