/*
 * Keeps a road graph in flat arrays and reads, checks, extends and writes it. Each edge is a
 * record of five words that belongs to two linked lists, one for each end, and a vertex holds the
 * word offset of the first record in its list. Read loads the arrays in stream order and ends with
 * Validate, so that later walks can follow the offsets without testing them. A graph built by hand
 * needs AddVertex for both ends before AddEdge, which packs distance and profile into one word and
 * hooks the record into both lists. MakeView turns a record back into an EdgeView, and both
 * GetEdge and EdgesOf get their results through it.
 */
#include "routing/network/routing_network.h"

#include <cfloat>
#include <string>

#include "routing/storage/array_block.h"
#include "routing/storage/errors.h"

namespace routing {

namespace {

constexpr std::uint64_t kShapePointer = 65535;  // shape index = first point * 65535 + count
constexpr std::uint64_t kMaxCount = std::uint64_t{1} << 32;
// Marks an id that has no vertex; HasVertex recognises the gap by this latitude.
constexpr float kNoCoordinate = FLT_MAX;
constexpr std::int16_t kNoElevation = 32767;

[[noreturn]] void ThrowCorrupt(const std::string& what) {
    throw FormatError("The road network of the router database is corrupt: " + what + ".");
}

// Puts decimetres in the upper 18 bits and the profile in the lower 14. A distance of 12.34 with
// profile 5 becomes 123 << 14, plus 5, which is 2015237; the cast drops the remaining 0.04, so the
// edge reads back as 12.3.
std::uint32_t PackEdgeData(float distance, std::uint16_t profile) {
    if (distance > RoutingNetwork::kMaxStorableDistance) {
        throw RoutingError("Cannot store distance on edge, too big.");
    }
    // Written as a negation so that NaN is refused as well: every comparison with NaN is false, so
    // it gets past the test above and would get past distance < 0.
    if (!(distance >= 0)) {
        throw RoutingError("Cannot store distance on edge, too small.");
    }
    // A profile above 16383 would spill into the distance bits.
    if (profile >= (1u << 14)) {
        throw RoutingError("Cannot store profile id on edge, too big.");
    }
    return (static_cast<std::uint32_t>(distance * 10) << 14) + profile;
}

}  // namespace

RoutingNetwork::RoutingNetwork(float maxEdgeDistance) : maxEdgeDistance_(maxEdgeDistance) {}

RoutingNetwork RoutingNetwork::Read(ByteReader& reader) {
    const std::uint8_t version = reader.ReadU8();
    if (version != 1 && version != 2) {
        throw FormatError("Cannot deserialize routing network: Invalid version #: " +
                          std::to_string(version) + ".");
    }
    RoutingNetwork network(kDefaultMaxEdgeDistance);
    // Version 1 stores no maximum edge distance, so the default set above stays in force.
    if (version == 2) {
        network.maxEdgeDistance_ = reader.ReadF32();
    }
    const std::uint8_t geometricVersion = reader.ReadU8();
    if (geometricVersion != 1 && geometricVersion != 2) {
        throw FormatError("Cannot deserialize geometric graph: Invalid version #: " +
                          std::to_string(geometricVersion) + ".");
    }
    // The flag byte exists only in geometric version 2. The short-circuit keeps version 1 from
    // consuming a byte that belongs to the graph version.
    const bool hasElevation = geometricVersion == 2 && reader.ReadU8() == 1;
    const std::uint8_t graphVersion = reader.ReadU8();
    if (graphVersion != 1) {
        throw FormatError(
            "Cannot deserialize graph: Invalid version #: " + std::to_string(graphVersion) + ".");
    }
    // The limit keeps vertex ids below the markers kNoVertex and kNoEdge. The edge limit below is
    // divided by the record size because list pointers count words, not edges, and must fit 32
    // bits.
    const std::uint64_t vertexCount = reader.ReadLength(kMaxCount - 2, "vertex count");
    const std::uint64_t edgeCount = reader.ReadLength(kMaxCount / kEdgeSize, "edge count");
    if (reader.ReadI32() != 1 || reader.ReadI32() != static_cast<std::int32_t>(kEdgeSize)) {
        ThrowCorrupt("unexpected record sizes");
    }
    // Every array whose length the counts give goes into one block; the shape points, whose
    // count comes further on, into another.
    ArrayBlock block;
    const auto vertices = block.Place<std::uint32_t>(vertexCount);
    const auto edges = block.Place<std::uint32_t>(edgeCount * kEdgeSize);
    const auto coordinates = block.Place<Coordinate>(vertexCount);
    const auto vertexElevation = block.Place<std::int16_t>(hasElevation ? vertexCount : 0);
    const auto shapeIndex = block.Place<std::uint64_t>(edgeCount);
    // Placed with the other arrays because the edge count gives its length, although its bytes
    // come last in the stream, after the shapes.
    const auto edgeMeta = block.Place<std::uint32_t>(edgeCount);
    block.Reserve(reader);
    block.Fill(reader, vertices);
    block.Fill(reader, edges);
    block.Fill(reader, coordinates);
    block.Fill(reader, vertexElevation);
    const std::uint64_t shapeCount = reader.ReadLength(kMaxCount, "shape count");
    const std::uint64_t floatCount = reader.ReadLength(kMaxCount * 2, "shape size");
    // The shape count repeats the edge count, since shapeIndex_ has one entry per edge. The second
    // count is in floats, two per point, so 6 means 3 points and an odd number would cut a point
    // in half.
    if (shapeCount != edgeCount || floatCount % 2 != 0) {
        ThrowCorrupt("the shapes do not match the edges");
    }
    block.Fill(reader, shapeIndex);
    ArrayBlock shapeBlock;
    const auto shapePoints = shapeBlock.Place<Coordinate>(floatCount / 2);
    const auto shapeElevation = shapeBlock.Place<std::int16_t>(hasElevation ? floatCount / 2 : 0);
    shapeBlock.Reserve(reader);
    shapeBlock.Fill(reader, shapePoints);
    shapeBlock.Fill(reader, shapeElevation);
    // Fills follow the stream order, not the order of placing, so this one has to wait until the
    // shape arrays are read.
    block.Fill(reader, edgeMeta);
    network.vertices_ = block.View<std::uint32_t>(vertices);
    network.edges_ = block.View<std::uint32_t>(edges);
    network.coordinates_ = block.View<Coordinate>(coordinates);
    network.vertexElevation_ = block.View<std::int16_t>(vertexElevation);
    network.shapeIndex_ = block.View<std::uint64_t>(shapeIndex);
    network.shapePoints_ = shapeBlock.View<Coordinate>(shapePoints);
    network.shapeElevation_ = shapeBlock.View<std::int16_t>(shapeElevation);
    network.edgeMeta_ = block.View<std::uint32_t>(edgeMeta);
    network.Validate();
    return network;
}

// Checks a loaded network before anything walks it. A list that ran into a cycle would reach the
// edge end where it enters twice, once from outside and once from within the cycle, so allowing
// one arrival per edge end is enough to rule that out.
void RoutingNetwork::Validate() const {
    const std::uint32_t* edges = edges_.data();
    const std::uint64_t edgeWords = edges_.size();
    const std::uint64_t vertexCount = vertices_.size();
    // Every list must run through edges that hold its vertex, and no edge end may be reached from
    // two places: then walking any list ends. Checked pointer by pointer, without walking, in one
    // pass over the edges and one over the vertices. The faults are gathered in flags, with
    // bitwise rather than short-circuit operators, and reported after the loops: the loops hold
    // no test that could leave them. A pointer that leads nowhere reads a blank record and marks
    // the extra last slot of `reached`, which never counts.
    const auto inRange = [&](std::uint32_t p) { return (p % kEdgeSize == 0) & (p < edgeWords); };
    // Two slots per edge, the A end at 2 * id and the B end next to it. Pointer 15 followed from a
    // B vertex is edge 3, slot 7.
    std::vector<std::uint8_t> reached(edgeWords / kEdgeSize * 2 + 1, 0);
    const std::uint64_t nowhere = reached.size() - 1;
    constexpr std::uint32_t kBlank[kEdgeSize] = {};
    bool missingVertex = false, badEdgePointer = false, badListPointer = false, foreign = false,
         loops = false;
    // Records that a list of this vertex continues at p. The vertex is only compared, never used
    // as an index, so a missing vertex does no harm before it is reported.
    const auto link = [&](std::uint32_t p, std::uint32_t vertex) {
        const bool valid = inRange(p) & (p < kNoVertex);
        const std::uint32_t* record = valid ? edges + p : kBlank;
        const bool inverted = record[0] != vertex;
        foreign |= valid & inverted & (record[1] != vertex);
        const std::uint64_t end = valid ? p / kEdgeSize * 2 + inverted : nowhere;
        loops |= reached[end] != 0;
        // For an invalid pointer this stores 0 in the spare slot, which is why that slot never
        // raises the flag.
        reached[end] = valid;
    };
    for (std::uint64_t e = 0; e < edgeWords; e += kEdgeSize) {
        const std::uint32_t a = edges[e], b = edges[e + 1], nextA = edges[e + 2],
                            nextB = edges[e + 3];
        missingVertex |= (a >= vertexCount) | (b >= vertexCount);
        const bool goodA = inRange(nextA) | (nextA == kNoEdge),
                   goodB = inRange(nextB) | (nextB == kNoEdge);
        badEdgePointer |= !goodA | !goodB;
        link(nextA, a);
        // A loop edge is always entered from its A end, so its B link is never followed.
        link(a != b ? nextB : kNoEdge, b);
    }
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const std::uint32_t p = vertices_[v];
        // Both markers are allowed here: kNoEdge for a vertex without edges, kNoVertex for an
        // unused id. In an edge record only kNoEdge may end a list.
        badListPointer |= !(inRange(p) | (p >= kNoVertex));
        link(p, v);
    }
    if (missingVertex) ThrowCorrupt("an edge names a missing vertex");
    if (badEdgePointer) ThrowCorrupt("an edge list pointer is out of range");
    if (badListPointer) ThrowCorrupt("a vertex list pointer is out of range");
    if (foreign) ThrowCorrupt("a vertex list holds a foreign edge");
    if (loops) ThrowCorrupt("a vertex list loops");
    for (const std::uint64_t packed : shapeIndex_) {
        const std::uint64_t first = packed / kShapePointer;
        const std::uint64_t count = packed % kShapePointer;
        // Testing the count first keeps the unsigned subtraction from wrapping. With 10 points,
        // the packed value 524283 means first 8, count 3; 8 exceeds 10 - 3, so it is rejected. An
        // edge without points holds 0 and passes.
        if (count > shapePoints_.size() || first > shapePoints_.size() - count) {
            ThrowCorrupt("a shape points outside the shape data");
        }
    }
}

// Mirrors Read field by field. The elevation flag is written only together with geometric version
// 2, because Read expects no flag after version 1.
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
    writer.WriteArray(vertices_.Span());
    writer.WriteArray(edges_.Span());
    writer.WriteArray(coordinates_.Span());
    if (HasElevation()) writer.WriteArray(vertexElevation_.Span());
    writer.WriteI64(static_cast<std::int64_t>(shapeIndex_.size()));
    // Counted in floats, two for each point, as Read expects.
    writer.WriteI64(static_cast<std::int64_t>(shapePoints_.size() * 2));
    writer.WriteArray(shapeIndex_.Span());
    writer.WriteArray(shapePoints_.Span());
    if (HasElevation()) writer.WriteArray(shapeElevation_.Span());
    writer.WriteArray(edgeMeta_.Span());
}

void RoutingNetwork::AddVertex(std::uint32_t vertex, float latitude, float longitude) {
    if (vertex >= kNoVertex) {
        throw RoutingError("Vertex id " + std::to_string(vertex) + " is out of range.");
    }
    if (vertex >= vertices_.size()) {
        // Ids skipped over become gaps. Adding vertex 5 to an empty network creates entries 0 to
        // 5, and 0 to 4 hold the no-vertex marks in both arrays.
        vertices_.Resize(std::size_t{vertex} + 1, kNoVertex);
        coordinates_.Resize(std::size_t{vertex} + 1, Coordinate{kNoCoordinate, kNoCoordinate});
        if (HasElevation()) vertexElevation_.Resize(std::size_t{vertex} + 1, kNoElevation);
    }
    // Only a gap gets an empty list. Moving an existing vertex must keep its pointer, or its edges
    // would drop out of its list.
    if (vertices_[vertex] == kNoVertex) {
        vertices_.Set(vertex, kNoEdge);
    }
    coordinates_.Set(vertex, {latitude, longitude});
}

bool RoutingNetwork::HasVertex(std::uint32_t vertex) const {
    return vertex < coordinates_.size() && coordinates_[vertex].latitude != kNoCoordinate;
}

std::optional<Coordinate> RoutingNetwork::GetVertex(std::uint32_t vertex) const {
    if (!HasVertex(vertex)) return std::nullopt;
    return coordinates_[vertex];
}

// All the tests come before the first change, so a rejected edge leaves the network as it was.
std::uint32_t RoutingNetwork::AddEdge(std::uint32_t vertex1, std::uint32_t vertex2,
                                      const EdgeData& data, std::span<const Coordinate> shape) {
    if (data.distance > maxEdgeDistance_) {
        throw RoutingError("data.Distance too big for this network.");
    }
    const std::uint32_t packed = PackEdgeData(data.distance, data.profile);
    for (const std::uint32_t v : {vertex1, vertex2}) {
        if (v >= vertices_.size() || vertices_[v] == kNoVertex) {
            throw RoutingError("Vertex " + std::to_string(v) + " does not exist.");
        }
    }
    // For a loop, the second appendTo would find the new record at the end of the list and link it
    // to itself, and a walk over that vertex would never end.
    if (vertex1 == vertex2) {
        throw RoutingError("Given vertices must be different.");
    }
    // The count is stored as a remainder of 65535, so 65535 points would read back as 0.
    if (shape.size() >= kShapePointer) {
        throw RoutingError("An edge cannot hold 65535 shape points or more.");
    }
    // Nothing here extends shapeElevation_, which has to stay as long as shapePoints_.
    if (HasElevation()) {
        throw RoutingError("Edges cannot be added to a network with elevation.");
    }
    // A word offset, not an id: the fourth edge starts at 15 and has id 3.
    const auto pointer = static_cast<std::uint32_t>(edges_.size());
    if (std::uint64_t{pointer} + kEdgeSize >= kNoVertex) {
        throw RoutingError("The network cannot hold more edges.");
    }
    // Append the edge at the end of both vertices' lists.
    const auto appendTo = [&](std::uint32_t vertex) {
        if (vertices_[vertex] == kNoEdge) {
            vertices_.Set(vertex, pointer);
            return;
        }
        std::uint32_t p = vertices_[vertex];
        while (true) {
            // The next pointer to follow depends on which end this vertex is: word 2 for A, word 3
            // for B. The walk goes through the whole list, so adding to a vertex with many edges
            // takes longer.
            const std::uint32_t slot = p + (edges_[p] == vertex ? 2 : 3);
            if (edges_[slot] == kNoEdge) {
                edges_.Set(slot, pointer);
                return;
            }
            p = edges_[slot];
        }
    };
    const std::uint32_t record[kEdgeSize] = {vertex1, vertex2, kNoEdge, kNoEdge, packed};
    edges_.Append(record);
    appendTo(vertex1);
    appendTo(vertex2);
    if (shape.empty()) {
        shapeIndex_.Append(0);
    } else {
        // Uses the number of points before the append, so it must run first. With 10 points stored
        // and 3 new ones the entry is 10 * 65535 + 3 = 655353, which divides back into first 10,
        // count 3.
        shapeIndex_.Append(shapePoints_.size() * kShapePointer + shape.size());
        shapePoints_.Append(shape);
    }
    edgeMeta_.Append(data.metaId);
    return pointer / kEdgeSize;
}

// The caller must pass an existing id, as it is not tested here. Inverting swaps the two ends but
// not the shape. The shape is a span into the network's own points, so a view should not be kept
// across AddEdge, which may move them.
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
        view.shape = shapePoints_.Span().subspan(shape / kShapePointer, count);
    }
    return view;
}

EdgeView RoutingNetwork::GetEdge(std::uint32_t edgeId) const {
    if (edgeId >= EdgeCount()) {
        throw RoutingError("Edge " + std::to_string(edgeId) + " does not exist.");
    }
    return MakeView(edgeId, false);
}

std::vector<EdgeView> RoutingNetwork::EdgesOf(std::uint32_t vertex) const {
    std::vector<EdgeView> edges;
    // The lambda returns nothing, so ForEachEdge runs to the end of the list; an id beyond the
    // vertices gives an empty result.
    ForEachEdge(vertex, [&](const EdgeView& edge) { edges.push_back(edge); });
    return edges;
}

}  // namespace routing
