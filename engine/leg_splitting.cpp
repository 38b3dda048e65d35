/*
 * Cuts an ordered stop list into overlapping legs. SplitLegs does the work for both public
 * functions, which differ only in node type, in the flag that marks a split and in the form of the
 * result. Legs hold shared pointers rather than copies of nodes, so a node on the boundary between
 * two legs is the same object in both.
 */
#include "engine/leg_splitting.h"

#include <algorithm>

namespace engine {
namespace {

template <class NodePtr>
struct Leg {
    std::optional<std::string> Key;
    std::vector<NodePtr> Nodes;
};

// The worker's splitting core; a node is split node when `isSplit` says so. Nodes are compared
// by identity.
template <class NodePtr, class IsSplit>
std::vector<Leg<NodePtr>> SplitLegs(const std::vector<NodePtr>& nodes, IsSplit isSplit) {
    std::vector<Leg<NodePtr>> legs;
    if (nodes.empty()) return legs;
    std::vector<NodePtr> current;
    NodePtr lastSplit = nullptr;
    for (const NodePtr& node : nodes) {
        // The split node is carried over only once another node follows, so a split at the very
        // end opens no leg: A, B*, C, D* gives [A, B] and [B, C, D], and the closing step turns
        // the latter into [B, C, D, A].
        if (current.empty() && !legs.empty() && lastSplit) current.push_back(lastSplit);
        current.push_back(node);
        if (isSplit(node)) {
            legs.push_back({node ? node->Id : std::nullopt, current});
            current.clear();
            lastSplit = node;
        }
    }
    if (!current.empty()) {
        const NodePtr& last = current.back();
        // This key survives only when no node split the route; with more legs the closing step
        // replaces it.
        Leg<NodePtr> leg{last && last->Id ? last->Id : std::optional<std::string>(std::string()), current};
        if (!legs.empty() && lastSplit && std::find(leg.Nodes.begin(), leg.Nodes.end(), lastSplit) == leg.Nodes.end()) {
            leg.Nodes.insert(leg.Nodes.begin(), lastSplit);
        }
        legs.push_back(std::move(leg));
    }
    if (legs.size() > 1) {
        const NodePtr& first = legs.front().Nodes.front();
        // Needing two legs also keeps `first` valid: it refers into another leg's vector, not the
        // one that grows here.
        Leg<NodePtr>& closing = legs.back();
        closing.Key = first ? first->Id : std::nullopt;
        if (closing.Nodes.back() != first) closing.Nodes.push_back(first);
    }
    return legs;
}

}  // namespace

std::vector<StructuredNode> SplitNodes(const std::vector<std::shared_ptr<contract::Node>>& stops) {
    std::vector<StructuredNode> result;
    for (auto& leg : SplitLegs(stops, [](const std::shared_ptr<contract::Node>& node) {
             // A null node or one without a stop never ends a leg, yet stays in it.
             return node && node->Stop && node->Stop->IsEndOfRoute;
         })) {
        result.push_back({std::move(leg.Key), std::move(leg.Nodes)});
    }
    return result;
}

std::vector<std::shared_ptr<contract::StructuredNodeWorker>> SplitWorkerNodes(
    const std::vector<std::shared_ptr<contract::NodeWorker>>& stops) {
    std::vector<std::shared_ptr<contract::StructuredNodeWorker>> result;
    for (auto& leg : SplitLegs(stops, [](const std::shared_ptr<contract::NodeWorker>& node) {
             return node && node->IsEndOfRoute;
         })) {
        auto structured = std::make_shared<contract::StructuredNodeWorker>();
        structured->Key = std::move(leg.Key);
        structured->Nodes = std::make_shared<std::vector<std::shared_ptr<contract::NodeWorker>>>(std::move(leg.Nodes));
        result.push_back(std::move(structured));
    }
    return result;
}

}  // namespace engine
