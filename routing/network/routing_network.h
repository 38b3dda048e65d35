#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routing/network/coordinate.h"
#include "routing/storage/byte_reader.h"
#include "routing/storage/byte_writer.h"
#include "routing/storage/stored_array.h"

namespace routing {

inline constexpr std::uint32_t kNoEdge = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoVertex = 0xFFFFFFFE;

// What an edge carries besides its geometry: its length in metres (kept in decimetres), its
// edge-profile id and its edge-meta id.
struct EdgeData {
    float distance = 0;
    std::uint16_t profile = 0;
    std::uint32_t metaId = 0;
};

// One edge as seen from a vertex: `from` is that vertex, `to` the other end. `inverted` is set
// when the edge was stored the other way round (from B to A); the shape is always in stored order.
struct EdgeView {
    std::uint32_t id = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool inverted = false;
    EdgeData data;
    std::span<const Coordinate> shape;
};

// The geometric graph of a router database: vertices with coordinates, edges with shape points
// between their two vertices, each edge in the linked edge lists of both of its vertices.
class RoutingNetwork {
public:
    static constexpr float kDefaultMaxEdgeDistance = 5000.0f;
    // The largest distance the 18 distance bits of an edge can hold.
    static constexpr float kMaxStorableDistance = ((0xFFFFFFFFu - 1) >> 14) / 10.0f;

    explicit RoutingNetwork(float maxEdgeDistance = kDefaultMaxEdgeDistance);

    static RoutingNetwork Read(ByteReader& reader);
    void Write(ByteWriter& writer) const;

    float MaxEdgeDistance() const { return maxEdgeDistance_; }
    std::uint32_t VertexCount() const { return static_cast<std::uint32_t>(vertices_.size()); }
    std::uint32_t EdgeCount() const {
        return static_cast<std::uint32_t>(edges_.size() / kEdgeSize);
    }

    // Adds (or moves) a vertex; ids need not be consecutive.
    void AddVertex(std::uint32_t vertex, float latitude, float longitude);
    // The vertex's coordinate, or nullopt when the vertex does not exist.
    std::optional<Coordinate> GetVertex(std::uint32_t vertex) const;
    bool HasVertex(std::uint32_t vertex) const;

    // Adds an edge from vertex1 (A) to vertex2 (B) with shape points strictly between them and
    // answers its id. Throws RoutingError for a missing vertex, a loop, or data that cannot be
    // stored.
    std::uint32_t AddEdge(std::uint32_t vertex1, std::uint32_t vertex2, const EdgeData& data,
                          std::span<const Coordinate> shape);

    // The edge as stored: from = A, to = B.
    EdgeView GetEdge(std::uint32_t edgeId) const;

    // The edges of a vertex in list order. Calls visit(const EdgeView&); a visitor returning
    // bool stops the walk by returning false.
    template <typename Visit>
    void ForEachEdge(std::uint32_t vertex, Visit&& visit) const {
        if (vertex >= vertices_.size()) return;
        std::uint32_t pointer = vertices_[vertex];
        while (pointer != kNoEdge && pointer != kNoVertex) {
            const bool inverted = edges_[pointer] != vertex;
            const EdgeView view = MakeView(pointer / kEdgeSize, inverted);
            pointer = edges_[pointer + (inverted ? 3 : 2)];
            if constexpr (std::is_same_v<decltype(visit(view)), bool>) {
                if (!visit(view)) return;
            } else {
                visit(view);
            }
        }
    }
    std::vector<EdgeView> EdgesOf(std::uint32_t vertex) const;

    // The bare edge list of a vertex for searches: visit(edgeId, neighbour, inverted, distance,
    // profile), in list order.
    template <typename Visit>
    void ForEachArc(std::uint32_t vertex, Visit&& visit) const {
        if (vertex >= vertices_.size()) return;
        std::uint32_t pointer = vertices_[vertex];
        while (pointer != kNoEdge && pointer != kNoVertex) {
            const std::uint32_t* record = edges_.data() + pointer;
            const bool inverted = record[0] != vertex;
            const std::uint32_t packed = record[4];
            visit(pointer / kEdgeSize, record[inverted ? 0 : 1], inverted,
                  static_cast<float>(packed >> 14) / 10.0f,
                  static_cast<std::uint16_t>(packed & 0x3FFF));
            pointer = record[inverted ? 3 : 2];
        }
    }

    bool HasElevation() const { return !vertexElevation_.empty(); }

private:
    static constexpr std::uint32_t kEdgeSize = 5;
    EdgeView MakeView(std::uint32_t edgeId, bool inverted) const;
    void Validate() const;

    // A network read from a file keeps most arrays in one shared block; changing one gives it a
    // vector of its own.
    float maxEdgeDistance_;
    StoredArray<std::uint32_t> vertices_;  // first-edge pointer per vertex
    StoredArray<std::uint32_t> edges_;     // [A, B, nextA, nextB, data] per edge
    StoredArray<Coordinate> coordinates_;  // per vertex
    StoredArray<std::int16_t> vertexElevation_;
    StoredArray<std::uint64_t> shapeIndex_;  // per edge: packed first point and count
    StoredArray<Coordinate> shapePoints_;
    StoredArray<std::int16_t> shapeElevation_;
    StoredArray<std::uint32_t> edgeMeta_;  // per edge
};

}  // namespace routing
