#pragma once
// Routes and positions: the route as the editor edits it and the route file stores it, the
// activated-route view the route worker builds, and the position report of one frame.
//
// Records that the system shares by reference (route, nodes, paths, roads, the view and its
// legs) are held by std::shared_ptr; a node's identity matters when a route is split into legs.
// Lists start empty where the record's constructor makes them, null elsewhere; a list read as
// JSON null stays null. Positions and texts are reference values on the wire: an element of a
// list of them may be null, and is written back as null.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"
#include "contract/json/value_equality.h"

namespace contract {

// A point on the map in degrees. Value record.
struct Position {
    double Latitude = 0;
    double Longitude = 0;
};

// Marks a node as a stop; a stop that ends a leg splits the route there.
struct Stop {
    bool IsEndOfRoute = false;  // required
};

// One point of a route, chosen by the page.
struct Node {
    std::optional<std::string> Id;               // required
    std::int32_t Index = 0;                      // required: the node's order number
    std::optional<contract::Position> Position;  // required
    std::shared_ptr<contract::Stop> Stop;        // null for a plain shape point
};

// The calculated shape of one leg. Key is the Id of the leg's last node ("" when it has none).
struct Path {
    std::optional<std::string> Key;                       // required
    List<std::optional<contract::Position>> Coordinates;  // required
};

// The small road network of one leg, serialised; Base64 text in JSON.
struct Road {
    std::optional<std::string> Key;  // required
    std::optional<Bytes> Data = Bytes{};
};

// A route as edited and stored: its name is also its file name.
struct Route {
    std::optional<std::string> Name;  // required
    List<std::shared_ptr<Node>> Nodes = MakeList<std::shared_ptr<Node>>();
    List<std::shared_ptr<contract::Path>> Paths = MakeList<std::shared_ptr<contract::Path>>();
    List<std::shared_ptr<Road>> Roads = MakeList<std::shared_ptr<Road>>();
};

// One stop of the activated-route view, made from a node that has a stop.
struct NodeWorker {
    std::optional<std::string> Id;               // required
    std::int32_t Index = 0;                      // required
    std::optional<contract::Position> Position;  // required
    bool IsEndOfRoute = false;                   // required
};

// One leg of the activated-route view: its stops in order.
struct StructuredNodeWorker {
    std::optional<std::string> Key;           // required
    List<std::shared_ptr<NodeWorker>> Nodes;  // required
};

// The activated-route view (not the route-worker service of the engine, which shares the short
// name): the route with its identifier, its hash and its stops grouped by leg.
struct RouteWorker {
    std::optional<std::string> Name;  // required
    std::optional<std::string> Id;    // required: HMAC-SHA256 hex of the joined node ids
    std::optional<std::string> Hash;  // required: HMAC-SHA1 hex of the same text
    List<std::shared_ptr<Node>> Nodes = MakeList<std::shared_ptr<Node>>();
    List<std::shared_ptr<StructuredNodeWorker>> SortedNodes =
        MakeList<std::shared_ptr<StructuredNodeWorker>>();
    List<std::shared_ptr<contract::Path>> Paths = MakeList<std::shared_ptr<contract::Path>>();
    List<std::shared_ptr<Road>> Roads = MakeList<std::shared_ptr<Road>>();
};

// The answer to one position request; every member is required.
struct PlayerPos {
    std::int32_t Index = 0;
    std::optional<contract::Position> Position;
    std::optional<std::string> NextStop;
    std::optional<std::string> Direction;
    std::int32_t NextDistance = 0;
    std::int32_t EndDistance = 0;
    List<std::optional<contract::Position>> RouteToEnd;
    List<std::optional<contract::Position>> RouteToPosition;
    std::optional<double> Angle;  // radians clockwise from north; null without a heading
    bool IsOptimized = false;
};

constexpr auto Describe(Type<Position>) {
    return Record<Position>("Position", RecordKind::kValueRecord,
                            Field("Latitude", &Position::Latitude),
                            Field("Longitude", &Position::Longitude));
}

constexpr auto Describe(Type<Stop>) {
    return Record<Stop>("Stop", RecordKind::kRequiredMembers,
                        Required("IsEndOfRoute", &Stop::IsEndOfRoute));
}

constexpr auto Describe(Type<Node>) {
    return Record<Node>("Node", RecordKind::kRequiredMembers, Required("Id", &Node::Id),
                        Required("Index", &Node::Index), Required("Position", &Node::Position),
                        Field("Stop", &Node::Stop));
}

constexpr auto Describe(Type<Path>) {
    return Record<Path>("Path", RecordKind::kRequiredMembers, Required("Key", &Path::Key),
                        Required("Coordinates", &Path::Coordinates));
}

constexpr auto Describe(Type<Road>) {
    return Record<Road>("Road", RecordKind::kRequiredMembers, Required("Key", &Road::Key),
                        Field("Data", &Road::Data));
}

constexpr auto Describe(Type<Route>) {
    return Record<Route>("Route", RecordKind::kRequiredMembers, Required("Name", &Route::Name),
                         Field("Nodes", &Route::Nodes), Field("Paths", &Route::Paths),
                         Field("Roads", &Route::Roads));
}

constexpr auto Describe(Type<NodeWorker>) {
    return Record<NodeWorker>(
        "NodeWorker", RecordKind::kRequiredMembers, Required("Id", &NodeWorker::Id),
        Required("Index", &NodeWorker::Index), Required("Position", &NodeWorker::Position),
        Required("IsEndOfRoute", &NodeWorker::IsEndOfRoute));
}

constexpr auto Describe(Type<StructuredNodeWorker>) {
    return Record<StructuredNodeWorker>("StructuredNodeWorker", RecordKind::kRequiredMembers,
                                        Required("Key", &StructuredNodeWorker::Key),
                                        Required("Nodes", &StructuredNodeWorker::Nodes));
}

constexpr auto Describe(Type<RouteWorker>) {
    return Record<RouteWorker>(
        "RouteWorker", RecordKind::kRequiredMembers, Required("Name", &RouteWorker::Name),
        Required("Id", &RouteWorker::Id), Required("Hash", &RouteWorker::Hash),
        Field("Nodes", &RouteWorker::Nodes), Field("SortedNodes", &RouteWorker::SortedNodes),
        Field("Paths", &RouteWorker::Paths), Field("Roads", &RouteWorker::Roads));
}

constexpr auto Describe(Type<PlayerPos>) {
    return Record<PlayerPos>(
        "PlayerPos", RecordKind::kRequiredMembers, Required("Index", &PlayerPos::Index),
        Required("Position", &PlayerPos::Position), Required("NextStop", &PlayerPos::NextStop),
        Required("Direction", &PlayerPos::Direction),
        Required("NextDistance", &PlayerPos::NextDistance),
        Required("EndDistance", &PlayerPos::EndDistance),
        Required("RouteToEnd", &PlayerPos::RouteToEnd),
        Required("RouteToPosition", &PlayerPos::RouteToPosition),
        Required("Angle", &PlayerPos::Angle), Required("IsOptimized", &PlayerPos::IsOptimized));
}

}  // namespace contract
