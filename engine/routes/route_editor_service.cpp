/*
 * Loads the road network, calculates paths over it and reads and saves routes for the editor.
 * Opening or creating a route publishes a freshly loaded network in an atomic pointer; each
 * calculation takes that pointer once and uses the same network to its end. Nodes are ordered,
 * split into legs, snapped to the network and joined by calculated routes. Saving follows the same
 * path as calculating a route, but also logs each step, builds a small network per leg and writes
 * the file.
 */
#include "engine/routes/route_editor_service.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <stdexcept>

#include "engine/routes/route_listing.h"
#include "engine/routes/route_name_patterns.h"
#include "platform/files/paths.h"
#include "routing/network/leg_network.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using routing::Coordinate;

// The road network works in single precision: page positions are narrowed on the way in and
// widened on the way out.
Coordinate Narrow(const contract::Position& position) {
    // At latitude 52 neighbouring floats lie about 0.0000038 degrees apart, roughly 0.4 m on the
    // ground, so a widened result need not equal the page's original value.
    return {static_cast<float>(position.Latitude), static_cast<float>(position.Longitude)};
}

contract::Position Widen(Coordinate coordinate) {
    return {coordinate.latitude, coordinate.longitude};
}

const contract::Position& PositionOf(const contract::Node& node) {
    // The returned reference points into the node, so the node must outlive its use.
    if (!node.Position) throw std::invalid_argument("A route node has no position.");
    return *node.Position;
}

// The route's nodes ordered by index; nodes of equal index keep their order.
NodeList OrderedNodes(const contract::Route& route) {
    if (!route.Nodes) throw std::invalid_argument("The route has no node list.");
    // Sorting works on a copy of the pointer list: the route keeps its own order, while the nodes
    // themselves are shared.
    NodeList nodes = *route.Nodes;
    // Must come before the sort, whose comparison dereferences both pointers.
    if (std::find(nodes.begin(), nodes.end(), nullptr) != nodes.end()) {
        throw std::invalid_argument("The route holds a null node.");
    }
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const auto& a, const auto& b) { return a->Index < b->Index; });
    return nodes;
}

// A leg's key: the id of its last node, or the empty text when that node has none.
std::string LegKey(const NodeList& leg) {
    // For a closing leg the last node is the route's first, so that leg carries the first node's
    // id.
    return leg.empty() ? std::string() : leg.back()->Id.value_or("");
}

std::string FormatDouble(double value) {
    // The shortest text that reads back as the same double takes at most 24 characters, so the
    // buffer suffices and the error code is not consulted. The output does not depend on the
    // locale.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Writes whether an operation failed, as saving reports each resolve and route calculation.
void ReportError(std::ostream* console, bool isError) {
    // The calculations made while editing pass null and stay silent; saving passes its stream.
    if (console) *console << (isError ? "True" : "False") << '\n';
}

// The point of the network nearest to `point` within the search distance, or none.
std::optional<Coordinate> Snap(const Network& network, Coordinate point, std::ostream* console) {
    const auto resolved = network.Router->TryResolve(
        network.Profile, point.latitude, point.longitude, RouteEditorService::kSearchDistance);
    // Reported before the check so that success leaves a line too, reading "False".
    ReportError(console, resolved.IsError());
    if (resolved.IsError()) return std::nullopt;
    return network.Router->LocationOnNetwork(resolved.Value());
}

// Appends the shape of the route from `from` to `to` (two snapped points) to `shape`; false when
// no route is found.
bool AppendRoute(const Network& network, Coordinate from, Coordinate to,
                 std::vector<Coordinate>& shape, std::ostream* console) {
    const auto route = network.Router->TryCalculate(network.Profile, from.latitude, from.longitude,
                                                    to.latitude, to.longitude);
    ReportError(console, route.IsError());
    // Leaving before the insert keeps `shape` as it was when no route is found.
    if (route.IsError()) return false;
    const std::vector<Coordinate>& points = route.Value().shape;
    shape.insert(shape.end(), points.begin(), points.end());
    return true;
}

// The path of one leg: the routes between its consecutive nodes, appended as they come (the
// point where two meet stands twice). None when a node cannot be snapped or a route not found.
// Both nodes of a pair are snapped (and reported) before either failure ends the leg.
std::optional<std::vector<Coordinate>> LegCoordinates(const Network& network, const NodeList& leg,
                                                      std::ostream* console) {
    std::vector<Coordinate> coordinates;
    // A leg of n nodes needs n - 1 routes. A leg of one node skips the loop and gives an empty
    // list, which is a result and not a failure.
    for (std::size_t i = 1; i < leg.size(); ++i) {
        const std::optional<Coordinate> from =
            Snap(network, Narrow(PositionOf(*leg[i - 1])), console);
        const std::optional<Coordinate> to = Snap(network, Narrow(PositionOf(*leg[i])), console);
        if (!from || !to) return std::nullopt;
        if (!AppendRoute(network, *from, *to, coordinates, console)) return std::nullopt;
    }
    return coordinates;
}

contract::List<std::optional<contract::Position>> Widened(
    const std::vector<Coordinate>& coordinates) {
    auto positions = contract::MakeList<std::optional<contract::Position>>();
    positions->reserve(coordinates.size());
    for (Coordinate c : coordinates) positions->push_back(Widen(c));
    return positions;
}

std::shared_ptr<contract::Path> MakePath(std::string key,
                                         const std::vector<Coordinate>& coordinates) {
    auto path = std::make_shared<contract::Path>();
    path->Key = std::move(key);
    path->Coordinates = Widened(coordinates);
    return path;
}

// The leg's small road network: vertex 0 at its first point, vertex 1 at its last, one edge
// whose shape is the points in between, serialised.
std::shared_ptr<contract::Road> MakeRoad(std::string key,
                                         const std::vector<Coordinate>& coordinates) {
    auto road = std::make_shared<contract::Road>();
    road->Key = std::move(key);
    // Saving checks beforehand that there are at least two points, one for each end vertex.
    road->Data = routing::BuildLegNetwork(coordinates).Serialize();
    return road;
}

contract::RouteResultDTO Failure(const char* message) {
    return {false, nullptr, message};
}

}  // namespace

RouteEditorService::RouteEditorService() : RouteEditorService(Options{}) {}

RouteEditorService::RouteEditorService(Options options) : options_(std::move(options)) {
    // Filled in once here, so opening the folder can use the shell without a null check.
    if (!options_.Shell) options_.Shell = platform::MakeShell();
}

platform::DataFile RouteEditorService::RoadsFile() const {
    // The path alone decides whether the configured file is used. The default is worked out anew
    // on each call.
    if (!options_.RoadsFile.Path.empty()) return options_.RoadsFile;
    const fs::path data = platform::LocalApplicationData();
    return {data, RoadsFileUnder(data)};
}

RoutesFolder RouteEditorService::Routes() const {
    return options_.Routes ? *options_.Routes
                           : RoutesFolder::OfUser(platform::LocalApplicationData());
}

std::ostream& RouteEditorService::Console() const {
    // The stream is borrowed, so a configured one must outlive the service.
    return options_.Console ? *options_.Console : std::cout;
}

std::vector<NodeList> RouteEditorService::SplitNodes(const NodeList& nodes) {
    return SplitEditorNodes(nodes);
}

void RouteEditorService::OpenRouteFolder() {
    // Made absolute so that what the shell receives does not depend on this process's working
    // directory.
    const fs::path folder = fs::absolute(Routes().Path());
    if (!options_.Shell->Open(folder.string())) {
        throw std::runtime_error("Cannot open the routes folder " + folder.string());
    }
}

std::vector<std::string> RouteEditorService::GetRoutes() {
    return ListRoutes(Routes());
}

void RouteEditorService::LoadNetwork() {
    // The network is complete before it is stored, so a throw leaves the old one in place.
    // Operations already running hold their own shared pointer, which keeps the replaced network
    // alive until they finish.
    network_.store(std::make_shared<const Network>(ReadNetwork(RoadsFile())));
}

bool RouteEditorService::UpdateRoadNetwork() {
    try {
        LoadNetwork();
        return true;
    } catch (...) {
        // The cause is dropped here; callers that need it use LoadNetwork directly.
        return false;
    }
}

contract::RouteResultDTO RouteEditorService::NewRoute() {
    try {
        if (!UpdateRoadNetwork()) return Failure("Unable to update road network");
        auto route = std::make_shared<contract::Route>();
        route->Name = "";
        return {true, route, "Ok"};
    } catch (...) {
        return Failure("Unexpected error");
    }
}

contract::RouteResultDTO RouteEditorService::GetRoute(const std::optional<std::string>& name) {
    try {
        // The name is checked before it is made into a file name and before any folder is opened.
        if (!name || !IsPlainFileName(*name)) return Failure("Route does not exist");
        const platform::WalkedFolder routes = Routes().Open();
        const std::string file = RouteFileName(*name);
        if (routes.KindFollowingLinks(file) != platform::EntryKind::RegularFile) {
            return Failure("Route does not exist");
        }
        const std::shared_ptr<contract::Route> stored = ReadRouteFile(routes, file);
        if (!stored) return Failure("Unable to deserialize route");
        // Loaded only after the route has been read, so a missing or unreadable route leaves the
        // current network untouched.
        if (!UpdateRoadNetwork()) return Failure("Unable to update road network");
        // The legs' road networks stay in the file: saving builds them afresh.
        auto route = std::make_shared<contract::Route>();
        route->Name = stored->Name;
        route->Nodes = stored->Nodes;
        route->Paths = stored->Paths;
        return {true, route, "Ok"};
    } catch (...) {
        return Failure("Unexpected error");
    }
}

std::optional<contract::Position> RouteEditorService::CalculatePoint(float latitude,
                                                                     float longitude) {
    const std::shared_ptr<const Network> network = network_.load();
    if (!network) return std::nullopt;
    // The arguments are already single precision and need no narrowing; the null stream keeps this
    // call silent.
    const std::optional<Coordinate> snapped = Snap(*network, {latitude, longitude}, nullptr);
    if (!snapped) return std::nullopt;
    return Widen(*snapped);
}

// Calculates the path through `current` from its optional neighbours, as when one node is edited.
// Any failed snap or route gives an empty list, even if the first half succeeded; having neither
// neighbour gives an empty list as well.
std::vector<contract::Position> RouteEditorService::CalculatePath(
    const contract::Position& current, const std::optional<contract::Position>& previous,
    const std::optional<contract::Position>& next) {
    const std::shared_ptr<const Network> network = network_.load();
    if (!network) return {};
    const std::optional<Coordinate> here = Snap(*network, Narrow(current), nullptr);
    if (!here) return {};
    std::vector<Coordinate> shape;
    if (previous) {
        const std::optional<Coordinate> from = Snap(*network, Narrow(*previous), nullptr);
        if (!from || !AppendRoute(*network, *from, *here, shape, nullptr)) return {};
    }
    // Continues in the same list, so with both neighbours the snapped current point ends the first
    // route and begins the second.
    if (next) {
        const std::optional<Coordinate> to = Snap(*network, Narrow(*next), nullptr);
        if (!to || !AppendRoute(*network, *here, *to, shape, nullptr)) return {};
    }
    std::vector<contract::Position> positions;
    positions.reserve(shape.size());
    for (Coordinate c : shape) positions.push_back(Widen(c));
    return positions;
}

std::vector<std::shared_ptr<contract::Path>> RouteEditorService::CalculateRoute(
    const std::shared_ptr<contract::Route>& route) {
    if (!route) throw std::invalid_argument("No route to calculate.");
    const std::shared_ptr<const Network> network = network_.load();
    if (!network) return {};
    std::vector<std::shared_ptr<contract::Path>> paths;
    for (const NodeList& leg : SplitNodes(OrderedNodes(*route))) {
        const std::optional<std::vector<Coordinate>> coordinates =
            LegCoordinates(*network, leg, nullptr);
        // One failing leg discards the paths already made, so the caller gets either a path for
        // each leg or none.
        if (!coordinates) return {};
        paths.push_back(MakePath(LegKey(leg), *coordinates));
    }
    return paths;
}

// Returns false for a missing or invalid name, no network, or a leg that cannot be calculated. A
// null route throws, and an exception during the work is logged and passed on.
bool RouteEditorService::SaveRoute(const std::shared_ptr<contract::Route>& route) {
    if (!route) throw std::invalid_argument("No route to save.");
    if (!route->Name || !IsValidRouteName(*route->Name)) return false;
    const std::shared_ptr<const Network> network = network_.load();
    if (!network) return false;

    std::ostream& console = Console();
    try {
        const std::vector<NodeList> legs = SplitNodes(OrderedNodes(*route));
        // Lists the nodes by leg before any routing, as in "[0] 3 52.1 4.3" for leg, index,
        // latitude and longitude. A node shared by two legs appears under both, and a node without
        // a position throws here.
        for (std::size_t i = 0; i < legs.size(); ++i) {
            for (const auto& node : legs[i]) {
                const contract::Position& position = PositionOf(*node);
                console << '[' << i << "] " << node->Index << ' ' << FormatDouble(position.Latitude)
                        << ' ' << FormatDouble(position.Longitude) << '\n';
            }
        }

        // Collected apart from the route, so a leg that fails leaves the route's own lists
        // unchanged.
        auto roads = contract::MakeList<std::shared_ptr<contract::Road>>();
        auto paths = contract::MakeList<std::shared_ptr<contract::Path>>();
        for (const NodeList& leg : legs) {
            const std::optional<std::vector<Coordinate>> coordinates =
                LegCoordinates(*network, leg, &console);
            // Stricter than CalculateRoute, which accepts a leg without points: a leg network
            // needs a first and a last point.
            if (!coordinates || coordinates->size() < 2) {
                console.flush();
                return false;
            }
            // Road and path are built from the same key and points and appended together, so equal
            // positions in the two lists describe the same leg.
            roads->push_back(MakeRoad(LegKey(leg), *coordinates));
            paths->push_back(MakePath(LegKey(leg), *coordinates));
        }

        // Set before writing because the route object itself is handed to the writer. The caller's
        // route therefore carries the new lists, even when the write throws.
        route->Roads = roads;
        route->Paths = paths;
        // The folder is made by the listing and by opening a route, not by a save.
        const std::string file = RouteFileName(*route->Name);
        WriteRouteFile(Routes().OpenExistingFor(file), file, *route);
        console.flush();
        return true;
    } catch (const std::exception& error) {
        // Ends the line and flushes, so the message is out before the exception leaves.
        console << error.what() << std::endl;
        throw;
    }
}

}  // namespace engine
