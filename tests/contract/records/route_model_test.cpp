/*
 * Reads route records from JSON and writes them again, comparing whole strings so that member
 * order, nulls and number format are fixed along with the values. Absent, null and empty are kept
 * apart: an absent list of a route reads as empty, a null one stays a null pointer, and a missing
 * required member throws JsonError. Lists are reached through pointers and their elements may be
 * null too, so pointers and sizes are mostly asserted before the checks that go through them.
 */
#include "contract/records/route_model.h"

#include <gtest/gtest.h>

#include "contract/json/json.h"

namespace contract {
namespace {

TEST(RouteModelTest, RouteListsAreEmptyWhenAbsentAndNullWhenNull) {
    auto route = FromJson<Route>(R"({"Name":"A1"})");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->Name, "A1");
    ASSERT_TRUE(route->Nodes && route->Paths && route->Roads);
    EXPECT_TRUE(route->Nodes->empty() && route->Paths->empty() && route->Roads->empty());
    EXPECT_EQ(ToJson(*route), R"({"Name":"A1","Nodes":[],"Paths":[],"Roads":[]})");

    // An explicit null replaces the empty list that an absent member would give, so the text comes
    // back unchanged instead of turning null into [].
    auto nulls = FromJson<Route>(R"({"Name":null,"Nodes":null,"Paths":null,"Roads":null})");
    EXPECT_FALSE(nulls->Name.has_value());
    EXPECT_EQ(nulls->Nodes, nullptr);
    EXPECT_EQ(ToJson(*nulls), R"({"Name":null,"Nodes":null,"Paths":null,"Roads":null})");
}

TEST(RouteModelTest, RequiredMembersAreEnforcedPerRecord) {
    // The flag says whether reading accepts the text. Required means present, not filled: a path
    // without Coordinates is refused, while "Coordinates":null passes. An optional object must
    // still be complete when it is given, so a node may leave out Stop or set it to null, but
    // "Stop":{} is refused. An empty Position is accepted.
    const std::pair<const char*, bool> cases[] = {
        {R"({"Nodes":[]})", false},  // route without Name
        {R"({"Name":"r","Nodes":[{"Id":"a","Index":0,"Position":{}}]})", true},
        {R"({"Name":"r","Nodes":[{"Id":"a","Index":0,"Position":{},"Stop":null}]})", true},
        {R"({"Name":"r","Nodes":[{"Id":"a","Index":0,"Position":{},"Stop":{}}]})", false},
        {R"({"Name":"r","Nodes":[{"Id":"a","Position":{}}]})", false},   // no Index
        {R"({"Name":"r","Nodes":[{"Index":0,"Position":{}}]})", false},  // no Id
        {R"({"Name":"r","Nodes":[{"Id":"a","Index":0}]})", false},       // no Position
        {R"({"Name":"r","Paths":[{"Key":"a"}]})", false},                // no Coordinates
        {R"({"Name":"r","Paths":[{"Key":"a","Coordinates":null}]})", true},
        {R"({"Name":"r","Roads":[{"Key":"a"}]})", true},
        {R"({"Name":"r","Roads":[{"Data":""}]})", false},  // no Key
        {R"({"Name":"r","Roads":[{"Key":"a","Data":"not base64"}]})", false},
        {R"({"Name":"r","Nodes":[null]})", true},
        {R"({"Name":"r","Paths":[{"Key":"a","Coordinates":[null]}]})", true},
    };
    for (const auto& [text, accepted] : cases) {
        if (accepted) {
            EXPECT_NO_THROW(FromJson<Route>(text)) << text;
        } else {
            EXPECT_THROW(FromJson<Route>(text), JsonError) << text;
        }
    }
}

TEST(RouteModelTest, NullPositionsInListsAreKeptAndWrittenBackAsNull) {
    // The null comes first because dropping it would move the second position to index 0 and
    // change the size from 2 to 1.
    const std::string path = R"({"Key":"k","Coordinates":[null,{"Latitude":1,"Longitude":2}]})";
    const auto read = FromJson<Path>(path);
    ASSERT_EQ(read->Coordinates->size(), 2u);
    EXPECT_FALSE((*read->Coordinates)[0].has_value());
    EXPECT_EQ((*read->Coordinates)[1], (Position{1, 2}));
    EXPECT_EQ(ToJson(*read), path);

    const std::string report =
        R"({"Index":0,"Position":null,"NextStop":null,"Direction":null,"NextDistance":0,)"
        R"("EndDistance":0,"RouteToEnd":[null],"RouteToPosition":[{"Latitude":1,"Longitude":2},)"
        R"(null],"Angle":null,"IsOptimized":false})";
    // The pointer from FromJson goes to ToJson without being dereferenced, and the text is that of
    // the record itself.
    EXPECT_EQ(ToJson(FromJson<PlayerPos>(report)), report);
}

TEST(RouteModelTest, NodesKeepTheirStopsAndRoadsTheirBytes) {
    // Node "a" has Index 2 and stands before "b" with Index 1, so the checks below also show that
    // nodes keep the order of the text and are not sorted by Index.
    auto route = FromJson<Route>(
        R"({"Name":"r","Nodes":[{"Id":"a","Index":2,"Position":{"Latitude":1.5,"Longitude":2}},)"
        R"({"Id":"b","Index":1,"Position":{},"Stop":{"IsEndOfRoute":true}}],)"
        R"("Roads":[{"Key":"b"},{"Key":"c","Data":"AQID"}]})");
    const auto& nodes = *route->Nodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->Stop, nullptr);
    EXPECT_EQ(nodes[0]->Position, (Position{1.5, 2}));
    // An empty object gives a position at 0, 0, which is not the same as no position.
    EXPECT_EQ(nodes[1]->Position, (Position{0, 0}));
    ASSERT_NE(nodes[1]->Stop, nullptr);
    EXPECT_TRUE(nodes[1]->Stop->IsEndOfRoute);
    // Absent Data reads as zero bytes, so writing the road again adds "Data":"" although the input
    // had no such member.
    EXPECT_EQ((*route->Roads)[0]->Data, Bytes{});
    EXPECT_EQ((*route->Roads)[1]->Data, (Bytes{1, 2, 3}));
    EXPECT_EQ(ToJson(*(*route->Roads)[0]), R"({"Key":"b","Data":""})");
}

TEST(RouteModelTest, PlayerPosWritesEveryMemberAndNullHeading) {
    PlayerPos report;
    report.Index = 1;
    report.Position = Position{55.75, 37.5};
    report.NextStop = "s2";
    report.Direction = "s3";
    report.NextDistance = 120;
    report.EndDistance = 900;
    // 55.8 has no exact binary form, so the expected text also requires coordinates to be written
    // in short form and not with a long tail of digits.
    report.RouteToEnd = ToNullableList<Position>({{55.75, 37.5}, {55.8, 37.625}});
    report.RouteToPosition = MakeList<std::optional<Position>>();
    EXPECT_EQ(
        ToJson(report),
        R"({"Index":1,"Position":{"Latitude":55.75,"Longitude":37.5},"NextStop":"s2",)"
        R"("Direction":"s3","NextDistance":120,"EndDistance":900,)"
        R"("RouteToEnd":[{"Latitude":55.75,"Longitude":37.5},{"Latitude":55.8,"Longitude":37.625}],)"
        R"("RouteToPosition":[],"Angle":null,"IsOptimized":false})");
    // Angle is left unset until here, which is why the text above has null for it.
    report.Angle = 1.5;
    auto back = FromJson<PlayerPos>(ToJson(report));
    EXPECT_EQ(back->Angle, 1.5);
    EXPECT_THROW(FromJson<PlayerPos>(R"({"Index":1})"), JsonError);
}

TEST(RouteModelTest, ActivatedViewStartsWithEmptyListsAndLegsWithout) {
    RouteWorker view;
    view.Name = "A1";
    view.Id = "id";
    view.Hash = "h";
    EXPECT_EQ(
        ToJson(view),
        R"({"Name":"A1","Id":"id","Hash":"h","Nodes":[],"SortedNodes":[],"Paths":[],"Roads":[]})");
    // Unlike the view above, this type starts with no list at all, so Nodes is written as null and
    // not as [].
    EXPECT_EQ(ToJson(StructuredNodeWorker{}), R"({"Key":null,"Nodes":null})");
    EXPECT_EQ(ToJson(NodeWorker{}),
              R"({"Id":null,"Index":0,"Position":null,"IsEndOfRoute":false})");
    // Reading is stricter than building: Name and Id alone are refused, though a view can be built
    // in code with nothing set.
    EXPECT_THROW(FromJson<RouteWorker>(R"({"Name":"A1","Id":"id"})"), JsonError);
}

}  // namespace
}  // namespace contract
