#pragma once
// Cutting a route into legs: a leg runs from one end-of-route stop to the next, each leg after
// the first begins where the previous one ended, and the last leg closes the loop back to the
// first node. Legs hold the very node objects of their input (shared pointers to the same
// nodes), never copies.
//
// Two flavours: the editor's, over all of a route's nodes ordered by index, used to calculate
// and save a route; and the worker's, over the stops of an activated route in file order. They
// differ only after the last end-of-route stop: the editor always ends with a leg back to the
// first node, the worker only when stops follow the last end-of-route stop (otherwise its last
// leg gets the first stop appended).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/records/route_model.h"

namespace engine {

using NodeList = std::vector<std::shared_ptr<contract::Node>>;

// One leg of route nodes, keyed by the node that ends it.
struct StructuredNode {
    std::optional<std::string> Key;
    NodeList Nodes;
};

// The editor's rule: a node with a stop marked end-of-route ends a leg. `nodes` are all of a
// route's nodes ordered by index. A non-empty input gives at least one leg, none of them empty.
std::vector<NodeList> SplitEditorNodes(const NodeList& nodes);

// The worker's rule over the route's nodes that have a stop, in file order.
std::vector<StructuredNode> SplitNodes(const NodeList& stops);

// The worker's rule over the stops of the activated-route view.
std::vector<std::shared_ptr<contract::StructuredNodeWorker>> SplitWorkerNodes(
    const std::vector<std::shared_ptr<contract::NodeWorker>>& stops);

}  // namespace engine
