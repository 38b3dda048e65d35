/*
 * Pins the binary form of RouterDb by reading fixture databases, writing them back and comparing
 * bytes. Databases are also built in memory through Network(), EdgeProfiles() and EdgeMeta() and
 * must serialize to the same bytes as the golden files. Further tests cover id assignment, copies
 * and moves, shape storage, and the errors for cut or altered input. The builders keep one order:
 * vertices and attribute sets come before edges, because AddEdge needs existing vertices and the
 * ids that Add returns.
 */
#include "routing/network/router_db.h"

#include <gtest/gtest.h>

#include <sstream>

#include "routing/network/geo.h"
#include "routing/storage/errors.h"
#include "tests/routing/roaddb_fixtures.h"

namespace routing {
namespace {

using testing::GoldenFiles;
using testing::ReadBytes;
using testing::RoadDbPath;

// Six golden files, ten legs and the two road databases give 18 paths, relative to the directory
// that RoadDbPath adds. The push_backs extend a local copy; the shared list behind GoldenFiles()
// stays as it is.
std::vector<std::string> AllDatabaseFiles() {
    std::vector<std::string> files = GoldenFiles();
    for (const auto& leg : testing::LegNames()) files.push_back("legs/" + leg + ".routerdb");
    files.push_back("roads.routerdb");
    files.push_back("roads-contracted.routerdb");
    return files;
}

// The Guid is part of the serialized bytes, so a database built here needs this one before it can
// match a golden file. Parse returns an optional, dereferenced unchecked because the literal is
// well formed.
const Guid kGoldenGuid = *Guid::Parse("00112233-4455-6677-8899-aabbccddeeff");

TEST(RouterDbFormat, EveryFixtureReadsToItsLastByteAndWritesBackIdentically) {
    for (const auto& file : AllDatabaseFiles()) {
        SCOPED_TRACE(file);
        const auto bytes = ReadBytes(RoadDbPath(file));
        // ReadBytes gives an empty vector for a file that cannot be opened; this stops the test at
        // that point with the file named in the trace.
        ASSERT_FALSE(bytes.empty());
        // Deserialize reports how many bytes it used. Comparing that with the file size catches a
        // reader that stops early and leaves a trailing section unread, which the reading itself
        // would not reveal.
        std::size_t consumed = 0;
        const RouterDb db = RouterDb::Deserialize(bytes, &consumed);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_TRUE(db.Serialize() == bytes);
    }
}

TEST(RouterDbFormat, ShortcutContractedAndRestrictionSectionsAreCarriedThrough) {
    const auto bytes =
        ReadBytes(std::string(LUMO_TEST_DATA_DIR) + "/routing/tail-sections.routerdb");
    std::size_t consumed = 0;
    const RouterDb db = RouterDb::Deserialize(bytes, &consumed);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(db.ContractedProfiles(), std::vector<std::string>{"car"});
    EXPECT_TRUE(db.Serialize() == bytes);
}

TEST(RouterDbFormat, DatabasesBackToBackInOneStreamReadOneAfterTheOther) {
    const std::vector<std::string> files = {
        "golden/golden-v2-car.routerdb", "legs/leg-3pt.routerdb",
        "golden/golden-v5-elevation.routerdb", "roads-contracted.routerdb",
        "golden/golden-v3-empty.routerdb"};
    std::string all;
    // Running end offsets: with files of 100 and 250 bytes this holds 100 and 350, the positions
    // the stream must stand at after each read.
    std::vector<std::size_t> ends;
    for (const auto& file : files) {
        const auto bytes = ReadBytes(RoadDbPath(file));
        all.append(bytes.begin(), bytes.end());
        ends.push_back(all.size());
    }
    std::istringstream stream(all);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const RouterDb db = RouterDb::Deserialize(stream);
        // tellg gives -1 on a failed stream, so this also requires that the reader did not run
        // past the end while looking for more. Reading ahead by even one byte would spoil the
        // start of the next database.
        EXPECT_EQ(static_cast<std::size_t>(stream.tellg()), ends[i]);
        EXPECT_TRUE(db.Serialize() == ReadBytes(RoadDbPath(files[i])));
    }
    // Nothing is left in the stream now, and that is a format error, not an empty database.
    EXPECT_THROW(RouterDb::Deserialize(stream), FormatError);
}

// A stream that cannot seek, as a pipe is: the reader cannot tell how much data follows.
class PipeBuffer : public std::streambuf {
public:
    // The vector is moved into the member before setg takes pointers, so the get area lies in
    // storage that lives as long as the buffer. No virtual is overridden: the base class's seek
    // functions report failure, and its underflow reports end of file once the area is used up.
    explicit PipeBuffer(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        char* begin = reinterpret_cast<char*>(bytes_.data());
        setg(begin, begin, begin + bytes_.size());
    }

private:
    std::vector<std::uint8_t> bytes_;
};

TEST(RouterDbFormat, StreamsThatCannotSeekReadAsWellAndFailCleanlyWhenShort) {
    const auto bytes = ReadBytes(RoadDbPath("roads-contracted.routerdb"));
    {
        PipeBuffer pipe(bytes);
        std::istream stream(&pipe);
        EXPECT_TRUE(RouterDb::Deserialize(stream).Serialize() == bytes);
    }
    // Cut inside the edges: the counts promise far more than follows.
    PipeBuffer pipe(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100000));
    // The reader has no length to check the counts against, so it has to notice the shortage while
    // reading and report it as a FormatError.
    std::istream stream(&pipe);
    EXPECT_THROW(RouterDb::Deserialize(stream), FormatError);
}

TEST(RouterDbFormat, ACopyOfAReadDatabaseChangesOnItsOwn) {
    const auto bytes = ReadBytes(RoadDbPath("golden/golden-v1.routerdb"));
    const RouterDb read = RouterDb::Deserialize(bytes);
    // The copy is changed through Network() while the source is held const; the source must still
    // write its original bytes afterwards, so the two may not share storage that AddVertex or
    // AddEdge alters.
    RouterDb changed = read;
    RoutingNetwork& network = changed.Network();
    network.AddVertex(2, 50.006f, 4.004f);
    EdgeData data;
    data.distance = 10;
    // 2 is the id of the first non-empty attribute set; 0 stands for no set and 1 for the empty
    // one.
    data.profile = 2;
    const Coordinate shape[] = {{50.004f, 4.003f}};
    const std::uint32_t added = network.AddEdge(1, 2, data, shape);
    EXPECT_TRUE(read.Serialize() == bytes);
    EXPECT_EQ(read.Network().EdgesOf(1).size(), 1u);

    // Reading the changed copy back shows that the added vertex, edge and shape reach the file,
    // not just the arrays in memory.
    const RouterDb back = RouterDb::Deserialize(changed.Serialize());
    const auto edges = back.Network().EdgesOf(1);
    ASSERT_EQ(edges.size(), 2u);
    // The golden edge runs from 0 to 1, so from vertex 1 it is seen inverted. The new edge comes
    // after it, as edges are listed in the order they were added.
    EXPECT_TRUE(edges[0].inverted);
    EXPECT_EQ(edges[1].id, added);
    EXPECT_EQ(edges[1].to, 2u);
    ASSERT_EQ(edges[1].shape.size(), 1u);
    EXPECT_EQ(edges[1].shape[0], shape[0]);
    // The older edge must keep its two shape points although the shape data grew behind it.
    EXPECT_EQ(back.Network().EdgesOf(0)[0].shape.size(), 2u);

    // A moved database keeps its arrays.
    const RouterDb moved = std::move(changed);
    EXPECT_TRUE(moved.Serialize() == back.Serialize());
}

TEST(RouterDbFormat, AnEdgeOfAFreshlyReadDatabaseLendsItsShapeToANewEdge) {
    // The shape points are read into storage of their own, which the new edge's shape lies in
    // while the array takes a vector of its own.
    RouterDb db = RouterDb::Deserialize(ReadBytes(RoadDbPath("roads.routerdb")));
    RoutingNetwork& network = db.Network();
    // Finds the first edge that has shape points, since an empty shape would prove nothing about
    // lending. The assertion after the loop covers a network without one.
    std::uint32_t lender = 0;
    while (lender < network.EdgeCount() && network.GetEdge(lender).shape.empty()) ++lender;
    ASSERT_LT(lender, network.EdgeCount());
    const EdgeView lent = network.GetEdge(lender);
    // Taken as a real copy before the new edge is added: the view refers to the network's storage,
    // which may be replaced when the array grows.
    const std::vector<Coordinate> shape(lent.shape.begin(), lent.shape.end());

    // The argument points into the same array that AddEdge extends. The points must be copied
    // before the old storage is given up, or the new edge would read released memory.
    const std::uint32_t added = network.AddEdge(0, 2, lent.data, network.GetEdge(lender).shape);
    // Both edges are looked up again after the insertion, because views obtained earlier may no
    // longer refer to live storage. The lender's own points have to survive too.
    const EdgeView edge = network.GetEdge(added);
    EXPECT_EQ(std::vector<Coordinate>(edge.shape.begin(), edge.shape.end()), shape);
    EXPECT_EQ(std::vector<Coordinate>(network.GetEdge(lender).shape.begin(),
                                      network.GetEdge(lender).shape.end()),
              shape);
}

TEST(RouterDbFormat, GoldenDatabaseHoldsItsVerticesEdgeAndAttributes) {
    const RouterDb db =
        RouterDb::Deserialize(ReadBytes(RoadDbPath("golden/golden-v4-multiattr.routerdb")));
    EXPECT_EQ(db.GetGuid().ToString(), "00112233-4455-6677-8899-aabbccddeeff");
    const RoutingNetwork& network = db.Network();
    EXPECT_EQ(network.MaxEdgeDistance(), 5000.0f);
    EXPECT_EQ(network.GetVertex(0), (Coordinate{50.0f, 4.0f}));
    EXPECT_EQ(network.GetVertex(1), (Coordinate{50.003f, 4.002f}));
    // Vertices 0 and 1 are the whole network; an id past the end gives an empty optional instead
    // of an error.
    EXPECT_FALSE(network.GetVertex(2).has_value());

    const auto fromZero = network.EdgesOf(0);
    ASSERT_EQ(fromZero.size(), 1u);
    EXPECT_EQ(fromZero[0].from, 0u);
    EXPECT_EQ(fromZero[0].to, 1u);
    EXPECT_FALSE(fromZero[0].inverted);
    ASSERT_EQ(fromZero[0].shape.size(), 2u);
    EXPECT_EQ(fromZero[0].shape[0], (Coordinate{50.001f, 4.001f}));
    EXPECT_EQ(fromZero[0].shape[1], (Coordinate{50.002f, 4.0015f}));
    // The geometry measures about 365.6053 m, but the stored value is 365.6. The difference is
    // larger than EXPECT_FLOAT_EQ tolerates, so the rounding done by the storage is part of what
    // is checked.
    EXPECT_FLOAT_EQ(fromZero[0].data.distance, 365.6f);

    // The same stored edge seen from its other end: from and to are swapped and inverted is set.
    const auto fromOne = network.EdgesOf(1);
    ASSERT_EQ(fromOne.size(), 1u);
    EXPECT_EQ(fromOne[0].from, 1u);
    EXPECT_EQ(fromOne[0].to, 0u);
    EXPECT_TRUE(fromOne[0].inverted);

    // Sets come back in stored order: sorted by value offset, then key offset.
    const AttributeCollection profile{
        {"highway", "primary"}, {"oneway", "yes"}, {"maxspeed", "50"}};
    EXPECT_EQ(db.EdgeProfiles().Get(fromZero[0].data.profile), profile);
    const AttributeCollection meta{{"name", "Main"}, {"bridge", "yes"}};
    EXPECT_EQ(db.EdgeMeta().Get(fromZero[0].data.metaId), meta);
    // Id 0 means that there is no set, while id 1 is a set without attributes. Callers have to
    // keep the two apart.
    EXPECT_FALSE(db.EdgeProfiles().Get(0).has_value());
    EXPECT_EQ(db.EdgeProfiles().Get(1), AttributeCollection{});
}

TEST(RouterDbFormat, ContractedGraphIsCarriedButNotNeeded) {
    const RouterDb db = RouterDb::Deserialize(ReadBytes(RoadDbPath("roads-contracted.routerdb")));
    EXPECT_EQ(db.ContractedProfiles(), std::vector<std::string>{"car"});
    // The counts are those of the plain network; edges of the contracted graph must not be mixed
    // into them.
    EXPECT_EQ(db.Network().VertexCount(), 5781u);
    EXPECT_EQ(db.Network().EdgeCount(), 9046u);
}

// Builds the golden geometry: two vertices and one edge with two shape points.
RouterDb GoldenGeometry(const AttributeCollection& profile, const AttributeCollection& meta) {
    RouterDb db;
    db.SetGuid(kGoldenGuid);
    db.Network().AddVertex(0, 50.0f, 4.0f);
    db.Network().AddVertex(1, 50.003f, 4.002f);
    const std::vector<Coordinate> shape = {{50.001f, 4.001f}, {50.002f, 4.0015f}};
    // The polyline includes both end vertices because the length covers the whole edge. AddEdge
    // receives just the two inner points, as the ends are known from the vertices.
    std::vector<Coordinate> polyline = {{50.0f, 4.0f}, shape[0], shape[1], {50.003f, 4.002f}};
    EdgeData data;
    data.distance = geo::DistanceEstimateInMeter(polyline[0], polyline[1]) +
                    geo::DistanceEstimateInMeter(polyline[1], polyline[2]) +
                    geo::DistanceEstimateInMeter(polyline[2], polyline[3]);
    // Add returns a 32-bit id while EdgeData holds the profile in 16 bits; the first id handed out
    // is 2, so the narrowing loses nothing here.
    data.profile = static_cast<std::uint16_t>(db.EdgeProfiles().Add(profile));
    data.metaId = db.EdgeMeta().Add(meta);
    db.Network().AddEdge(0, 1, data, shape);
    return db;
}

TEST(RouterDbFormat, WritingFromScratchMatchesTheGoldenFiles) {
    {
        const RouterDb db = GoldenGeometry({{"highway", "residential"}}, {{"name", "A"}});
        EXPECT_TRUE(db.Serialize() == ReadBytes(RoadDbPath("golden/golden-v1.routerdb")));
    }
    {
        RouterDb db = GoldenGeometry({{"highway", "residential"}}, {{"name", "A"}});
        // Same geometry and attributes as the block above, so the supported vehicle alone accounts
        // for the difference between the two golden files.
        db.AddSupportedVehicle(Vehicle::Car());
        EXPECT_TRUE(db.Serialize() == ReadBytes(RoadDbPath("golden/golden-v2-car.routerdb")));
    }
    {
        RouterDb db;
        db.SetGuid(kGoldenGuid);
        EXPECT_TRUE(db.Serialize() == ReadBytes(RoadDbPath("golden/golden-v3-empty.routerdb")));
    }
    {
        const RouterDb db =
            GoldenGeometry({{"highway", "primary"}, {"oneway", "yes"}, {"maxspeed", "50"}},
                           {{"name", "Main"}, {"bridge", "yes"}});
        EXPECT_TRUE(db.Serialize() == ReadBytes(RoadDbPath("golden/golden-v4-multiattr.routerdb")));
    }
}

TEST(RouterDbFormat, AttributeIdsFollowTheIndexRules) {
    RouterDb db;
    db.SetGuid(kGoldenGuid);
    // Profiles are shared: the same pairs in another order find the first set again and return 2.
    // A different set takes the next number, 3.
    EXPECT_EQ(db.EdgeProfiles().Add({{"b", "x"}, {"a", "x"}}), 2u);
    EXPECT_EQ(db.EdgeProfiles().Add({{"a", "x"}, {"b", "x"}}), 2u);
    const std::uint32_t profile = db.EdgeProfiles().Add({{"z", "a"}, {"y", "b"}});
    EXPECT_EQ(profile, 3u);
    EXPECT_EQ(db.EdgeMeta().Add({{"name", "x"}}), 2u);
    // Meta sets are not shared: adding the same pair again yields a new id. The step is 9 for a
    // set of one pair, from 2 to 11, and a third such set gets 20 once this database is read back.
    const std::uint32_t meta = db.EdgeMeta().Add({{"name", "x"}});
    EXPECT_EQ(meta, 11u);
    // The empty set has the fixed id 1, even when other sets were added before it.
    EXPECT_EQ(db.EdgeProfiles().Add({}), 1u);

    db.Network().AddVertex(0, 50.0f, 4.0f);
    db.Network().AddVertex(1, 50.003f, 4.002f);
    EdgeData data;
    data.distance = 365.6053f;
    data.profile = static_cast<std::uint16_t>(profile);
    data.metaId = meta;
    const std::vector<Coordinate> shape = {{50.001f, 4.001f}, {50.002f, 4.0015f}};
    db.Network().AddEdge(0, 1, data, shape);
    EXPECT_TRUE(db.Serialize() == ReadBytes(RoadDbPath("golden/golden-v6-ordering.routerdb")));
}

TEST(RouterDbFormat, ReadIndexesStayWritableWithTheSameRules) {
    RouterDb db =
        RouterDb::Deserialize(ReadBytes(RoadDbPath("golden/golden-v6-ordering.routerdb")));
    // Finding ids 2 and 3 again shows that lookup by content works on an index that came from a
    // file. The new set then continues at 4, and a new meta set at 11 + 9 = 20.
    EXPECT_EQ(db.EdgeProfiles().Add({{"a", "x"}, {"b", "x"}}), 2u);
    EXPECT_EQ(db.EdgeProfiles().Add({{"y", "b"}, {"z", "a"}}), 3u);
    EXPECT_EQ(db.EdgeProfiles().Add({{"q", "x"}}), 4u);
    EXPECT_EQ(db.EdgeMeta().Add({{"name", "y"}}), 20u);
}

TEST(RouterDbFormat, AddingEdgesChecksDistanceVerticesAndProfile) {
    struct Case {
        const char* name;
        // Passed to the RouterDb constructor. The second case raises it to 40000 so that 33000 m
        // passes the network's limit and reaches the separate limit of the storage format.
        float maxEdgeDistance;
        std::uint32_t to;
        float distance;
        // The case with 16384 = 2^14 is one more than the largest number 14 bits can hold.
        std::uint16_t profile;
        const char* message;
    };
    const Case cases[] = {
        {"longer than the network allows", 5000, 1, 5000.5f, 2,
         "data.Distance too big for this network."},
        {"longer than 18 bits hold", 40000, 1, 33000, 2, "Cannot store distance on edge, too big."},
        {"negative", 5000, 1, -1, 2, "Cannot store distance on edge, too small."},
        {"profile id too big", 5000, 1, 10, 16384, "Cannot store profile id on edge, too big."},
        {"missing vertex", 5000, 7, 10, 2, "Vertex 7 does not exist."},
        {"loop", 5000, 0, 10, 2, "Given vertices must be different."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouterDb db(c.maxEdgeDistance);
        db.Network().AddVertex(0, 50.0f, 4.0f);
        db.Network().AddVertex(1, 50.1f, 4.0f);
        EdgeData data;
        data.distance = c.distance;
        data.profile = c.profile;
        // The exact text is compared, which needs the caught object. An exception of another type
        // leaves the try block and fails the test.
        try {
            db.Network().AddEdge(0, c.to, data, {});
            ADD_FAILURE() << "no error";
        } catch (const RoutingError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // A refused edge must leave nothing behind: the checks come before the network is changed.
        EXPECT_EQ(db.Network().EdgeCount(), 0u);
    }
}

TEST(RouterDbFormat, EdgesAppendToBothVertexListsInInsertionOrder) {
    RouterDb db;
    RoutingNetwork& network = db.Network();
    network.AddVertex(0, 50.0f, 4.0f);
    network.AddVertex(1, 50.001f, 4.0f);
    // Id 2 is skipped on purpose. The vertex count becomes 4, the highest id plus one, yet
    // GetVertex(2) stays empty, also after a round trip.
    network.AddVertex(3, 50.002f, 4.0f);
    EdgeData data;
    data.distance = 100;
    const std::uint32_t a = network.AddEdge(0, 1, data, {});
    // Stored from 3 to 0, so vertex 0 lists it as inverted with 3 as its far end. It must still
    // come second there, between the two edges that start at 0.
    const std::uint32_t b = network.AddEdge(3, 0, data, {});
    const std::uint32_t c = network.AddEdge(0, 3, data, {});
    const auto edges = network.EdgesOf(0);
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_EQ(edges[0].id, a);
    EXPECT_EQ(edges[1].id, b);
    EXPECT_TRUE(edges[1].inverted);
    EXPECT_EQ(edges[1].to, 3u);
    EXPECT_EQ(edges[2].id, c);
    EXPECT_FALSE(network.GetVertex(2).has_value());
    EXPECT_EQ(network.VertexCount(), 4u);

    const RouterDb back = RouterDb::Deserialize(db.Serialize());
    EXPECT_EQ(back.Network().EdgesOf(3).size(), 2u);
    EXPECT_FALSE(back.Network().GetVertex(2).has_value());
}

TEST(RouterDbFormat, TruncatedInputFailsCleanlyAtEveryLength) {
    for (const char* file :
         {"golden/golden-v2-car.routerdb", "golden/golden-v5-elevation.routerdb"}) {
        const auto bytes = ReadBytes(RoadDbPath(file));
        // Cuts at each length up to 400, then at steps of 97 (400, 497, 594 and so on) to keep the
        // run short. The full length is excluded by the loop condition, as that input is valid.
        for (std::size_t length = 0; length < bytes.size(); length += (length < 400 ? 1 : 97)) {
            SCOPED_TRACE(length);
            std::vector<std::uint8_t> cut(bytes.begin(),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(RouterDb::Deserialize(cut), RoutingError);
        }
    }
}

TEST(RouterDbFormat, CorruptInputGivesClearErrors) {
    const auto golden = ReadBytes(RoadDbPath("golden/golden-v1.routerdb"));
    struct Case {
        const char* name;
        // Position in the golden file where the bytes are written over. For example 0x11 = 17 is
        // the vehicle count, after one version byte and the 16 bytes of the Guid.
        std::size_t offset;
        // Little-endian, as in the file: four times 0xFF is -1 as a signed 32-bit count, and a
        // final 1 after seven zeros is 2^56 as a 64-bit count. Such sizes have to be refused
        // before memory is reserved for them.
        std::vector<std::uint8_t> bytes;
        const char* message;
    };
    const Case cases[] = {
        {"version 10", 0x00, {10}, "Cannot deserialize routing db: Invalid version #: 10."},
        {"version 0", 0x00, {0}, "Cannot deserialize routing db: Invalid version #: 0."},
        {"negative vehicle count",
         0x11,
         {0xFF, 0xFF, 0xFF, 0xFF},
         "The router database holds a negative vehicle count."},
        {"huge string block",
         0x20,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},
         "The router database holds an invalid attribute block size."},
        {"huge vertex count",
         0xB6,
         {0, 0, 0, 0, 0, 0, 0, 1},
         "The router database holds an invalid vertex count."},
        {"edge naming a missing vertex",
         0xD6,
         {9, 0, 0, 0},
         "The road network of the router database is corrupt: an edge names a missing vertex."},
        {"looping edge list",
         0xDE,
         {0, 0, 0, 0},
         "The road network of the router database is corrupt: a vertex list loops."},
        {"shape out of range",
         0x10A,
         {0xFF, 0xFF, 2, 0},
         "The road network of the router database is corrupt: a shape points outside the shape "
         "data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one patch cannot hide behind the error of an earlier one.
        // The length stays the same because std::copy overwrites without inserting.
        auto bytes = golden;
        std::copy(c.bytes.begin(), c.bytes.end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(c.offset));
        try {
            RouterDb::Deserialize(bytes);
            ADD_FAILURE() << "no error";
        } catch (const FormatError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(RouterDbFormat, UnknownVehicleTypeIsRejected) {
    RouterDb db;
    std::vector<std::uint8_t> bytes = db.Serialize();
    // Vehicle count 1, then a type name no reader knows.
    std::vector<std::uint8_t> patched(bytes.begin(), bytes.begin() + 17);
    // Four bytes of count, eight bytes of length, then the name in UTF-16: three characters make
    // the length 6. These 18 bytes replace the four-byte zero count at offsets 17 to 20, which is
    // why the rest is taken from offset 21.
    const std::uint8_t one[] = {1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 'B', 0, 'u', 0, 's', 0};
    patched.insert(patched.end(), std::begin(one), std::end(one));
    patched.insert(patched.end(), bytes.begin() + 21, bytes.end());
    try {
        RouterDb::Deserialize(patched);
        ADD_FAILURE() << "no error";
    } catch (const FormatError& error) {
        EXPECT_STREQ(
            error.what(),
            "Cannot deserialize for type with name: Bus. A custom deserializer was not found.");
    }
}

}  // namespace
}  // namespace routing
