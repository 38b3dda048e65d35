/*
 * Cuts a node list into legs with one shared template and repacks the result for three callers.
 * Each caller supplies a test for the node that ends a leg and a rule for what follows the last
 * such node; the template cuts, links neighbouring legs and closes the loop. Input order decides
 * the outcome, as nothing here sorts.
 */
#include "engine/routes/leg_splitting.h"

#include <algorithm>

namespace engine {
namespace {

// What happens to the nodes after the last end-of-route stop.
enum class TrailingLeg {
    kAlways,           // the editor: always a last leg, starting at the last end-of-route stop
    kWhenNodesFollow,  // the worker: a last leg only when nodes follow that stop
};

template <class NodePtr>
struct Leg {
    std::optional<std::string> Key;
    std::vector<NodePtr> Nodes;
};

template <class NodePtr>
bool Holds(const std::vector<NodePtr>& nodes, const NodePtr& node) {
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// The key of a leg ending in `last`: its id, or the empty text when it has none.
template <class NodePtr>
std::optional<std::string> KeyOfLast(const NodePtr& last) {
    return last && last->Id ? last->Id : std::optional<std::string>(std::string());
}

// The splitting core shared by all three rules. Nodes are compared by identity.
template <class NodePtr, class IsSplit>
std::vector<Leg<NodePtr>> SplitLegs(const std::vector<NodePtr>& nodes, IsSplit isSplit,
                                    TrailingLeg trailing) {
    std::vector<Leg<NodePtr>> legs;
    if (nodes.empty()) return legs;

    std::vector<NodePtr> current;
    NodePtr lastSplit = nullptr;
    for (const NodePtr& node : nodes) {
        // A later leg starts with the node that ended the previous one. With B and D ending legs,
        // A B C D E is cut into A B, B C D and D E, and closing makes the last one D E A.
        if (current.empty() && !legs.empty() && lastSplit) current.push_back(lastSplit);
        current.push_back(node);
        if (isSplit(node)) {
            legs.push_back({node ? node->Id : std::nullopt, current});
            current.clear();
            lastSplit = node;
        }
    }

    const bool insertLastSplit = !legs.empty() && lastSplit && !Holds(current, lastSplit);
    if (trailing == TrailingLeg::kAlways) {
        // Applies when the last node ended a leg and `current` is empty: for A B C D this leaves D
        // alone, and closing turns it into D A.
        if (insertLastSplit) current.insert(current.begin(), lastSplit);
        legs.push_back({std::nullopt, std::move(current)});
    } else if (!current.empty()) {
        // Braced initialisers run left to right, so the key is read before the nodes are moved
        // out.
        Leg<NodePtr> leg{KeyOfLast(current.back()), std::move(current)};
        if (insertLastSplit) leg.Nodes.insert(leg.Nodes.begin(), lastSplit);
        legs.push_back(std::move(leg));
    }

    // A single leg stays open. Otherwise the last leg returns to the first node and takes that
    // node's id as its key, replacing the one set earlier; under the worker's rule A B C D ends
    // with the leg B C D A.
    if (legs.size() > 1) {
        const NodePtr first = legs.front().Nodes.front();
        Leg<NodePtr>& closing = legs.back();
        closing.Key = first ? first->Id : std::nullopt;
        if (closing.Nodes.back() != first) closing.Nodes.push_back(first);
    }
    return legs;
}

bool EndsLeg(const std::shared_ptr<contract::Node>& node) {
    return node && node->Stop && node->Stop->IsEndOfRoute;
}

}  // namespace

std::vector<NodeList> SplitEditorNodes(const NodeList& nodes) {
    std::vector<NodeList> result;
    for (auto& leg : SplitLegs(nodes, EndsLeg, TrailingLeg::kAlways))
        result.push_back(std::move(leg.Nodes));
    return result;
}

std::vector<StructuredNode> SplitNodes(const NodeList& stops) {
    std::vector<StructuredNode> result;
    for (auto& leg : SplitLegs(stops, EndsLeg, TrailingLeg::kWhenNodesFollow)) {
        result.push_back({std::move(leg.Key), std::move(leg.Nodes)});
    }
    return result;
}

std::vector<std::shared_ptr<contract::StructuredNodeWorker>> SplitWorkerNodes(
    const std::vector<std::shared_ptr<contract::NodeWorker>>& stops) {
    const auto endsLeg = [](const std::shared_ptr<contract::NodeWorker>& stop) {
        return stop && stop->IsEndOfRoute;
    };
    std::vector<std::shared_ptr<contract::StructuredNodeWorker>> result;
    for (auto& leg : SplitLegs(stops, endsLeg, TrailingLeg::kWhenNodesFollow)) {
        auto structured = std::make_shared<contract::StructuredNodeWorker>();
        structured->Key = std::move(leg.Key);
        structured->Nodes = std::make_shared<std::vector<std::shared_ptr<contract::NodeWorker>>>(
            std::move(leg.Nodes));
        result.push_back(std::move(structured));
    }
    return result;
}

}  // namespace engine
