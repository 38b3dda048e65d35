#include "engine/routes/leg_splitting.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace engine {
namespace {

// Nodes written as letters, each letter its node's id: an upper-case letter is an end-of-route
// stop, a lower-case one a stop that does not end a leg, or a plain point without a stop when
// `lowerCaseIsPlain`.
NodeList Nodes(std::string_view letters, bool lowerCaseIsPlain = false) {
    NodeList nodes;
    for (char letter : letters) {
        auto node = std::make_shared<contract::Node>();
        node->Id = std::string(1, static_cast<char>(std::toupper(letter)));
        node->Index = static_cast<std::int32_t>(nodes.size());
        if (std::isupper(letter) || !lowerCaseIsPlain) {
            node->Stop = std::make_shared<contract::Stop>();
            node->Stop->IsEndOfRoute = std::isupper(letter) != 0;
        }
        nodes.push_back(node);
    }
    return nodes;
}

std::string Ids(const NodeList& nodes) {
    std::string ids;
    for (const auto& node : nodes) ids += node->Id.value_or("?");
    return ids;
}

// Whether every node of every leg is one of the input's node objects.
bool OnlyInputNodes(const std::vector<NodeList>& legs, const NodeList& input) {
    for (const NodeList& leg : legs) {
        for (const auto& node : leg) {
            if (std::find(input.begin(), input.end(), node) == input.end()) return false;
        }
    }
    return true;
}

TEST(EditorSplitting, LegsRunBetweenEndStopsAndCloseTheLoop) {
    struct Case {
        std::string_view nodes;  // upper case: end-of-route stop; lower case: plain point
        std::vector<std::string> legs;
    };
    for (const Case& c : {
             Case{"abCdEf", {"ABC", "CDE", "EFA"}},
             Case{"aB", {"AB", "BA"}},
             Case{"aBcD", {"AB", "BCD", "DA"}},
             Case{"aBc", {"AB", "BCA"}},
             Case{"abc", {"ABC"}},
             Case{"a", {"A"}},
             Case{"", {}},
         }) {
        const NodeList input = Nodes(c.nodes, true);
        const std::vector<NodeList> legs = SplitEditorNodes(input);
        std::vector<std::string> ids;
        for (const NodeList& leg : legs) ids.push_back(Ids(leg));
        EXPECT_EQ(ids, c.legs) << c.nodes;
        EXPECT_TRUE(OnlyInputNodes(legs, input)) << c.nodes;
    }
}

TEST(EditorSplitting, StopsThatDoNotEndALegSplitNothing) {
    const NodeList input = Nodes("abCd");  // a, b and d are stops, not end-of-route
    const std::vector<NodeList> legs = SplitEditorNodes(input);
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(Ids(legs[0]), "ABC");
    EXPECT_EQ(Ids(legs[1]), "CDA");
    // The closing leg starts with the very node that ended the first leg and ends with the very
    // first node.
    EXPECT_EQ(legs[1].front(), input[2]);
    EXPECT_EQ(legs[1].back(), input[0]);
}

std::vector<std::string> Describe(const std::vector<StructuredNode>& legs) {
    std::vector<std::string> out;
    for (const auto& leg : legs) out.push_back(leg.Key.value_or("<null>") + ":" + Ids(leg.Nodes));
    return out;
}

TEST(WorkerSplitting, LegsOfStopsClosingTheLoop) {
    struct Case {
        std::string_view stops;  // upper case: end-of-route stop
        std::vector<std::string> legs;
    };
    for (const Case& c : {
             Case{"aB", {"B:AB"}},
             Case{"aBcD", {"B:AB", "A:BCDA"}},
             Case{"aBc", {"B:AB", "A:BCA"}},
             Case{"aBcDe", {"B:AB", "D:BCD", "A:DEA"}},
             Case{"abc", {"C:ABC"}},
             Case{"", {}},
         }) {
        EXPECT_EQ(Describe(SplitNodes(Nodes(c.stops))), c.legs) << c.stops;
    }
}

TEST(WorkerSplitting, ALegEndingInANodeWithoutIdHasTheEmptyKey) {
    NodeList stops = Nodes("ab");
    stops[1]->Id.reset();
    const std::vector<StructuredNode> legs = SplitNodes(stops);
    ASSERT_EQ(legs.size(), 1u);
    EXPECT_EQ(legs[0].Key, std::optional<std::string>(""));
}

TEST(WorkerSplitting, TheStopsViewSplitsTheSameWayAndKeepsIdentity) {
    std::vector<std::shared_ptr<contract::NodeWorker>> stops;
    for (auto [id, end] : {std::pair{"a", false}, {"b", true}, {"c", false}}) {
        auto stop = std::make_shared<contract::NodeWorker>();
        stop->Id = id;
        stop->IsEndOfRoute = end;
        stops.push_back(stop);
    }
    auto legs = SplitWorkerNodes(stops);
    ASSERT_EQ(legs.size(), 2u);
    EXPECT_EQ(legs[0]->Key, "b");
    EXPECT_EQ(legs[1]->Key, "a");
    ASSERT_EQ(legs[1]->Nodes->size(), 3u);
    EXPECT_EQ((*legs[1]->Nodes)[0], stops[1]);  // the very same stop object
    EXPECT_EQ((*legs[1]->Nodes)[2], stops[0]);
}

}  // namespace
}  // namespace engine
