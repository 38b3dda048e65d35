/*
 * Keeps a road network in flat arrays and can read, check, write and extend it. An edge is a run
 * of words in edges_: its two end vertices, the next edge in each end's list, then distance and
 * profile packed together. vertices_ holds the head of a vertex's list, so the edges of a vertex
 * form a linked list threaded through the records, while shapes and meta ids lie in side arrays
 * indexed by edge id. Read ends with Validate, on which later list walks rely, and AddEdge needs
 * both vertices added beforehand.
 */
#include "routing/routing_network.h"

#include <cfloat>
#include <string>

#include "routing/errors.h"

namespace routing {

namespace {

// With first point 3 and count 2 the index is 196607; dividing by 65535 gives 3 back and the
// remainder is 2.
constexpr std::uint64_t kShapePointer = 65535;  // shape index = first point * 65535 + count
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 32;
// Marks a vertex id that was skipped when the arrays grew; HasVertex tests the latitude against
// it.
constexpr float kNoCoordinate = FLT_MAX;
constexpr std::int16_t kNoElevation = 32767;

[[noreturn]] void ThrowCorrupt(const std::string& what) {
    throw FormatError("The road network of the router database is corrupt: " + what + ".");
}

// Packs tenths of a metre above the 14 bits of the profile id. The cast cuts off what is finer:
// 12.34 m with profile 5 becomes (123 << 14) + 5 = 2015237 and reads back as 12.3 m.
std::uint32_t PackEdgeData(float distance, std::uint16_t profile) {
    if (distance > RoutingNetwork::kMaxStorableDistance) {
        throw RoutingError("Cannot store distance on edge, too big.");
    }
    // Written as a negation so that NaN, which passes the test above, is refused here along with
    // negative distances.
    if (!(distance >= 0)) {
        throw RoutingError("Cannot store distance on edge, too small.");
    }
    if (profile >= (1u << 14)) {
        throw RoutingError("Cannot store profile id on edge, too big.");
    }
    return (static_cast<std::uint32_t>(distance * 10) << 14) + profile;
}

}  // namespace

RoutingNetwork::RoutingNetwork(float maxEdgeDistance) : maxEdgeDistance_(maxEdgeDistance) {}

// The fields are read strictly in the order in which Write emits them. Counts are bounded before
// the arrays are read, and the cross-references between arrays are checked at the end by Validate.
RoutingNetwork RoutingNetwork::Read(ByteReader& reader) {
    const std::uint8_t version = reader.ReadU8();
    if (version != 1 && version != 2) {
        throw FormatError("Cannot deserialize routing network: Invalid version #: " + std::to_string(version) + ".");
    }
    // Version 1 data carries no maximum edge distance, so the default stays in place for it.
    RoutingNetwork network(kDefaultMaxEdgeDistance);
    if (version == 2) {
        network.maxEdgeDistance_ = reader.ReadF32();
    }
    const std::uint8_t geometricVersion = reader.ReadU8();
    if (geometricVersion != 1 && geometricVersion != 2) {
        throw FormatError("Cannot deserialize geometric graph: Invalid version #: " + std::to_string(geometricVersion) + ".");
    }
    // The flag byte exists in geometric version 2 alone. The short-circuit keeps version 1 from
    // consuming a byte that belongs to the graph header.
    const bool hasElevation = geometricVersion == 2 && reader.ReadU8() == 1;
    const std::uint8_t graphVersion = reader.ReadU8();
    if (graphVersion != 1) {
        throw FormatError("Cannot deserialize graph: Invalid version #: " + std::to_string(graphVersion) + ".");
    }
    const std::uint64_t vertexCount = reader.ReadLength(kMaxCount - 2, "vertex count");
    const std::uint64_t edgeCount = reader.ReadLength(kMaxCount / kEdgeSize, "edge count");
    if (reader.ReadI32() != 1 || reader.ReadI32() != static_cast<std::int32_t>(kEdgeSize)) {
        ThrowCorrupt("unexpected record sizes");
    }
    reader.ReadArray(vertexCount, network.vertices_);
    reader.ReadArray(edgeCount * kEdgeSize, network.edges_);
    reader.ReadArray(vertexCount, network.coordinates_);
    if (hasElevation) {
        reader.ReadArray(vertexCount, network.vertexElevation_);
    }
    const std::uint64_t shapeCount = reader.ReadLength(kMaxCount, "shape count");
    const std::uint64_t floatCount = reader.ReadLength(kMaxCount * 2, "shape size");
    // There must be one shape index per edge, and a shape point takes two floats, so an odd float
    // count cannot be split into points.
    if (shapeCount != edgeCount || floatCount % 2 != 0) {
        ThrowCorrupt("the shapes do not match the edges");
    }
    reader.ReadArray(shapeCount, network.shapeIndex_);
    reader.ReadArray(floatCount / 2, network.shapePoints_);
    if (hasElevation) {
        reader.ReadArray(floatCount / 2, network.shapeElevation_);
    }
    reader.ReadArray(edgeCount, network.edgeMeta_);
    network.Validate();
    return network;
}

void RoutingNetwork::Validate() const {
    const std::uint64_t edgeWords = edges_.size();
    const auto validPointer = [&](std::uint32_t p) {
        return p == kNoEdge || (p % kEdgeSize == 0 && p < edgeWords);
    };
    for (std::size_t e = 0; e < edgeWords; e += kEdgeSize) {
        if (edges_[e] >= vertices_.size() || edges_[e + 1] >= vertices_.size()) ThrowCorrupt("an edge names a missing vertex");
        if (!validPointer(edges_[e + 2]) || !validPointer(edges_[e + 3])) ThrowCorrupt("an edge list pointer is out of range");
    }
    // Every list must run through edges that hold its vertex, and no edge end may be reached from
    // two places: then walking any list ends. Checked pointer by pointer, without walking.
    std::vector<std::uint8_t> reached(edgeWords / kEdgeSize * 2, 0);
    // Claims the edge end that a pointer leads to for the given vertex. Edge 3 owns entries 6 (A
    // end) and 7 (B end) of `reached`; a second claim on the same entry means two pointers lead
    // there.
    const auto link = [&](std::uint32_t p, std::uint32_t vertex) {
        if (p == kNoEdge) return;
        if (!validPointer(p)) ThrowCorrupt("a vertex list pointer is out of range");
        const bool inverted = edges_[p] != vertex;
        if (inverted && edges_[p + 1] != vertex) ThrowCorrupt("a vertex list holds a foreign edge");
        std::uint8_t& end = reached[p / kEdgeSize * 2 + (inverted ? 1 : 0)];
        if (end != 0) ThrowCorrupt("a vertex list loops");
        end = 1;
    };
    for (std::uint32_t v = 0; v < vertices_.size(); ++v) {
        if (vertices_[v] != kNoVertex) link(vertices_[v], v);
    }
    for (std::size_t e = 0; e < edgeWords; e += kEdgeSize) {
        link(edges_[e + 2], edges_[e]);
        // A loop edge is always entered from its A end, so its B link is never followed.
        if (edges_[e] != edges_[e + 1]) link(edges_[e + 3], edges_[e + 1]);
    }
    for (const std::uint64_t packed : shapeIndex_) {
        const std::uint64_t first = packed / kShapePointer;
        const std::uint64_t count = packed % kShapePointer;
        // The count is compared first so that the subtraction cannot wrap below zero; adding first
        // and count is avoided too.
        if (count > shapePoints_.size() || first > shapePoints_.size() - count) {
            ThrowCorrupt("a shape points outside the shape data");
        }
    }
}

// Emits the newest layout whatever version was read, so a version 1 network comes out as version 2
// with its maximum edge distance. Any change of order or width here needs the same change in Read.
void RoutingNetwork::Write(ByteWriter& writer) const {
    writer.WriteU8(2);
    writer.WriteF32(maxEdgeDistance_);
    if (HasElevation()) {
        writer.WriteU8(2);
        writer.WriteU8(1);
    } else {
        writer.WriteU8(1);
    }
    writer.WriteU8(1);
    writer.WriteI64(static_cast<std::int64_t>(vertices_.size()));
    writer.WriteI64(static_cast<std::int64_t>(EdgeCount()));
    writer.WriteI32(1);
    writer.WriteI32(static_cast<std::int32_t>(kEdgeSize));
    writer.WriteArray(vertices_);
    writer.WriteArray(edges_);
    writer.WriteArray(coordinates_);
    if (HasElevation()) writer.WriteArray(vertexElevation_);
    writer.WriteI64(static_cast<std::int64_t>(shapeIndex_.size()));
    writer.WriteI64(static_cast<std::int64_t>(shapePoints_.size() * 2));
    writer.WriteArray(shapeIndex_);
    writer.WriteArray(shapePoints_);
    if (HasElevation()) writer.WriteArray(shapeElevation_);
    writer.WriteArray(edgeMeta_);
}

// Adds a vertex or moves an existing one. Ids may be sparse: adding vertex 5 to an empty network
// makes six entries, of which 0 to 4 stay marked as absent.
void RoutingNetwork::AddVertex(std::uint32_t vertex, float latitude, float longitude) {
    if (vertex >= kNoVertex) {
        throw RoutingError("Vertex id " + std::to_string(vertex) + " is out of range.");
    }
    if (vertex >= vertices_.size()) {
        vertices_.resize(std::size_t{vertex} + 1, kNoVertex);
        coordinates_.resize(std::size_t{vertex} + 1, Coordinate{kNoCoordinate, kNoCoordinate});
        if (HasElevation()) vertexElevation_.resize(std::size_t{vertex} + 1, kNoElevation);
    }
    // kNoVertex means absent and kNoEdge means present without edges. A vertex that already has
    // edges keeps its list head; resetting it would cut those edges off.
    if (vertices_[vertex] == kNoVertex) {
        vertices_[vertex] = kNoEdge;
    }
    coordinates_[vertex] = {latitude, longitude};
}

bool RoutingNetwork::HasVertex(std::uint32_t vertex) const {
    return vertex < coordinates_.size() && coordinates_[vertex].latitude != kNoCoordinate;
}

std::optional<Coordinate> RoutingNetwork::GetVertex(std::uint32_t vertex) const {
    if (!HasVertex(vertex)) return std::nullopt;
    return coordinates_[vertex];
}

// Adds an edge and returns its id. The argument checks come before the first change to the arrays,
// so a refused edge leaves the network as it was.
std::uint32_t RoutingNetwork::AddEdge(std::uint32_t vertex1, std::uint32_t vertex2, const EdgeData& data,
                                      std::span<const Coordinate> shape) {
    if (data.distance > maxEdgeDistance_) {
        throw RoutingError("data.Distance too big for this network.");
    }
    const std::uint32_t packed = PackEdgeData(data.distance, data.profile);
    for (const std::uint32_t v : {vertex1, vertex2}) {
        if (v >= vertices_.size() || vertices_[v] == kNoVertex) {
            throw RoutingError("Vertex " + std::to_string(v) + " does not exist.");
        }
    }
    // With equal ends the second append below would find the new edge's own free slot and link the
    // edge to itself, and a walk of that list would never end.
    if (vertex1 == vertex2) {
        throw RoutingError("Given vertices must be different.");
    }
    // The count has to stay below the multiplier of the shape index: 65535 points from point 0
    // would unpack as first point 1 and count 0.
    if (shape.size() >= kShapePointer) {
        throw RoutingError("An edge cannot hold 65535 shape points or more.");
    }
    // Read expects one elevation per shape point, but this method extends shapePoints_ alone, so
    // the two arrays would fall out of step.
    if (HasElevation()) {
        throw RoutingError("Edges cannot be added to a network with elevation.");
    }
    const auto pointer = static_cast<std::uint32_t>(edges_.size());
    // Summed in 64 bits because a 32-bit sum could wrap and pass the test.
    if (std::uint64_t{pointer} + kEdgeSize >= kNoVertex) {
        throw RoutingError("The network cannot hold more edges.");
    }
    // Append the edge at the end of both vertices' lists.
    const auto appendTo = [&](std::uint32_t vertex) {
        if (vertices_[vertex] == kNoEdge) {
            vertices_[vertex] = pointer;
            return;
        }
        std::uint32_t p = vertices_[vertex];
        while (true) {
            // Word 2 continues the list of the record's first vertex, word 3 that of its second.
            // The walk picks the one for `vertex` at every record, as the same vertex may be first
            // in one edge and second in the next.
            const std::uint32_t slot = p + (edges_[p] == vertex ? 2 : 3);
            if (edges_[slot] == kNoEdge) {
                edges_[slot] = pointer;
                return;
            }
            p = edges_[slot];
        }
    };
    edges_.insert(edges_.end(), {vertex1, vertex2, kNoEdge, kNoEdge, packed});
    appendTo(vertex1);
    appendTo(vertex2);
    if (shape.empty()) {
        shapeIndex_.push_back(0);
    } else {
        shapeIndex_.push_back(shapePoints_.size() * kShapePointer + shape.size());
        shapePoints_.insert(shapePoints_.end(), shape.begin(), shape.end());
    }
    edgeMeta_.push_back(data.metaId);
    return pointer / kEdgeSize;
}

// Unpacks a record without checking the id, which is up to the caller. `inverted` swaps from and
// to, but the shape stays in stored order, so a reader of an inverted view has to run through it
// backwards.
EdgeView RoutingNetwork::MakeView(std::uint32_t edgeId, bool inverted) const {
    const std::size_t p = std::size_t{edgeId} * kEdgeSize;
    EdgeView view;
    view.id = edgeId;
    view.inverted = inverted;
    view.from = edges_[p + (inverted ? 1 : 0)];
    view.to = edges_[p + (inverted ? 0 : 1)];
    const std::uint32_t packed = edges_[p + 4];
    view.data.distance = static_cast<float>(packed >> 14) / 10.0f;
    view.data.profile = static_cast<std::uint16_t>(packed & 0x3FFF);
    view.data.metaId = edgeMeta_[edgeId];
    const std::uint64_t shape = shapeIndex_[edgeId];
    const std::uint64_t count = shape % kShapePointer;
    if (count > 0) {
        // The span points into shapePoints_ and copies nothing; adding an edge with a shape may
        // reallocate that array and leave the span dangling.
        view.shape = std::span<const Coordinate>(shapePoints_).subspan(shape / kShapePointer, count);
    }
    return view;
}

EdgeView RoutingNetwork::GetEdge(std::uint32_t edgeId) const {
    if (edgeId >= EdgeCount()) {
        throw RoutingError("Edge " + std::to_string(edgeId) + " does not exist.");
    }
    return MakeView(edgeId, false);
}

// Collects copies of the views, whose shapes still refer to the network's own storage.
std::vector<EdgeView> RoutingNetwork::EdgesOf(std::uint32_t vertex) const {
    std::vector<EdgeView> edges;
    ForEachEdge(vertex, [&](const EdgeView& edge) { edges.push_back(edge); });
    return edges;
}

}  // namespace routing
