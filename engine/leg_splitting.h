#pragma once
// Cutting an activated route into legs of stops: a leg runs from one end-of-route stop to the
// next, each leg after the first begins where the previous one ended, and the last leg closes
// the loop back to the first stop.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/route_model.h"

namespace engine {

// One leg of route nodes, keyed by the node that ends it.
struct StructuredNode {
    std::optional<std::string> Key;
    std::vector<std::shared_ptr<contract::Node>> Nodes;
};

// The worker's rule over the route's nodes that have a stop, in file order.
std::vector<StructuredNode> SplitNodes(const std::vector<std::shared_ptr<contract::Node>>& stops);

// The same rule over the stops of the activated-route view.
std::vector<std::shared_ptr<contract::StructuredNodeWorker>> SplitWorkerNodes(
    const std::vector<std::shared_ptr<contract::NodeWorker>>& stops);

}  // namespace engine
