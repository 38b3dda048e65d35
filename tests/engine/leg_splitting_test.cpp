/*
 * Checks how a route's stops are cut into legs, for plain nodes through SplitNodes and for the
 * worker's view through SplitWorkerNodes. A leg is keyed by its last stop, and the stop that ends
 * one leg also begins the next. Where there is more than one leg, the last returns to the first
 * stop.
 */
#include "engine/leg_splitting.h"

#include <gtest/gtest.h>

#include <cctype>

namespace engine {
namespace {

std::shared_ptr<contract::Node> Stop(std::string id, bool endOfRoute) {
    auto node = std::make_shared<contract::Node>();
    node->Id = std::move(id);
    node->Stop = std::make_shared<contract::Stop>();
    node->Stop->IsEndOfRoute = endOfRoute;
    return node;
}

std::string Ids(const std::vector<std::shared_ptr<contract::Node>>& nodes) {
    std::string ids;
    for (const auto& n : nodes) ids += *n->Id;
    return ids;
}

std::vector<std::string> Describe(const std::vector<StructuredNode>& legs) {
    std::vector<std::string> out;
    for (const auto& leg : legs) out.push_back(leg.Key.value_or("<null>") + ":" + Ids(leg.Nodes));
    return out;
}

TEST(WorkerSplitting, LegsOfStopsClosingTheLoop) {
    struct Case {
        const char* stops;  // upper case: end-of-route stop
        std::vector<std::string> legs;
    };
    // In aBcD the final D closes no leg of its own: the leg runs on to a, giving a:BcDa. In aBcDe
    // another stop follows, so D ends D:BcD.
    for (const Case& c : {Case{"aB", {"B:aB"}}, Case{"aBcD", {"B:aB", "a:BcDa"}}, Case{"aBc", {"B:aB", "a:Bca"}},
                          Case{"abc", {"c:abc"}}, Case{"", {}}, Case{"aBcDe", {"B:aB", "D:BcD", "a:Dea"}}}) {
        std::vector<std::shared_ptr<contract::Node>> stops;
        for (const char* s = c.stops; *s; ++s) stops.push_back(Stop(std::string(1, *s), std::isupper(*s) != 0));
        EXPECT_EQ(Describe(SplitNodes(stops)), c.legs) << c.stops;
    }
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
    // The closing stop is the first stop's own object too, not a copy.
    EXPECT_EQ((*legs[1]->Nodes)[2], stops[0]);
}

}  // namespace
}  // namespace engine
