// Feeds arbitrary bytes to the router database reader. Whatever it accepts must write back to
// bytes it reads again identically, and its network must stand enumeration, snapping and a path
// search without reading out of bounds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "routing/network/router_db.h"
#include "routing/search/path_search.h"
#include "routing/search/resolver.h"
#include "routing/search/route_builder.h"
#include "routing/storage/errors.h"

namespace {

void Exercise(const routing::RoutingNetwork& network) {
    for (std::uint32_t v = 0; v < network.VertexCount() && v < 64; ++v) {
        (void)network.GetVertex(v);
        for (const auto& edge : network.EdgesOf(v)) (void)edge.shape.size();
    }
    if (network.EdgeCount() == 0) return;
    // Every profile usable, some oneway, so the searches run without a vehicle script.
    std::vector<routing::FactorAndSpeed> factors(1 << 14);
    for (std::size_t i = 0; i < factors.size(); ++i) {
        factors[i] = {0.1f, 0.1f, static_cast<std::int16_t>(i % 3)};
    }
    const routing::Resolver resolver(network);
    const auto first = network.GetVertex(network.GetEdge(0).from);
    if (!first) return;
    const auto a = resolver.Resolve(first->latitude, first->longitude, 50, factors);
    const auto last = network.GetVertex(network.GetEdge(network.EdgeCount() - 1).to);
    const auto b =
        last ? resolver.Resolve(last->latitude, last->longitude, 200, factors) : std::nullopt;
    if (!a || !b) return;
    routing::PathArena arena;
    if (const auto path =
            routing::FindPath(network, routing::SearchGraph(network), factors, *a, *b, arena)) {
        try {
            (void)routing::BuildRoute(network, factors, "car", *a, *b, arena.Vertices(*path));
        } catch (const routing::RoutingError&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        std::size_t consumed = 0;
        const routing::RouterDb db =
            routing::RouterDb::Deserialize(std::span(data, size), &consumed);
        const std::vector<std::uint8_t> written = db.Serialize();
        std::size_t again = 0;
        const routing::RouterDb back = routing::RouterDb::Deserialize(written, &again);
        if (again != written.size() || back.Serialize() != written) std::abort();
        Exercise(db.Network());
    } catch (const routing::RoutingError&) {
    }
    return 0;
}
