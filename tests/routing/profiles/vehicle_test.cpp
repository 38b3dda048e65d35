/*
 * Checks how vehicle scripts become profiles and how those turn edge attributes into a factor, a
 * speed factor and a direction. The built-in car is compared with a reference table for the road
 * fixture, while small Lua scripts loaded through Vehicle::Load test single rules, error texts and
 * resource limits. Number conversions run under two locales, since a decimal comma would change
 * speeds without an error. The two helpers behind the scripts, the rewriting of != and the parsing
 * of maxspeed texts, are tested on their own at the end.
 */
#include "routing/profiles/vehicle.h"

#include <gtest/gtest.h>

#include "routing/network/router_db.h"
#include "routing/profiles/lua_dialect.h"
#include "routing/profiles/speed_parser.h"
#include "routing/storage/errors.h"
#include "tests/routing/roaddb_fixtures.h"
#include "tests/support/either_locale.h"

namespace routing {
namespace {

using testing::F;

TEST(Vehicle, CarProfilesMatchTheReferenceForEveryEdgeProfileOfTheRoads) {
    const RouterDb db =
        RouterDb::Deserialize(testing::ReadBytes(testing::RoadDbPath("roads.routerdb")));
    const Profile car = db.GetSupportedProfile("car");
    // The lookup ignores case: the profile found still reports its name in lower case.
    const Profile shortest = db.GetSupportedProfile("Car.Shortest");
    EXPECT_EQ(car.FullName(), "car");
    EXPECT_EQ(shortest.FullName(), "car.shortest");
    const auto lines = testing::ReadJsonLines(testing::RoadDbPath("roads.profiles.jsonl"));
    // A missing table reads as no lines, and the loop below would then pass without checking a
    // thing. The fixed count prevents that.
    ASSERT_EQ(lines.size(), 77u);
    for (const auto& line : lines) {
        const auto id = line["profile_id"].get<std::uint32_t>();
        SCOPED_TRACE(id);
        const auto attributes = db.EdgeProfiles().Get(id);
        // A null in the table stands for an id without a set. Evaluate is still called for it
        // below, with an empty optional.
        if (line["attributes"].is_null()) {
            EXPECT_FALSE(attributes.has_value());
        } else {
            ASSERT_TRUE(attributes.has_value());
            ASSERT_EQ(attributes->size(), line["attributes"].size());
            // Compared by position, so the order in which the index returns the pairs counts as
            // well.
            for (std::size_t i = 0; i < attributes->size(); ++i) {
                EXPECT_EQ((*attributes)[i].key, line["attributes"][i][0].get<std::string>());
                EXPECT_EQ((*attributes)[i].value, line["attributes"][i][1].get<std::string>());
            }
        }
        for (const auto& [profile, column] :
             {std::pair{car, "car"}, std::pair{shortest, "car_shortest"}}) {
            // Value, speed factor and direction in this order. The comparison is exact, so the
            // script's arithmetic must round to the same floats as the reference.
            const FactorAndSpeed expected{F(line[column]["value"]), F(line[column]["speed_factor"]),
                                          line[column]["direction"].get<std::int16_t>()};
            EXPECT_EQ(profile.Evaluate(attributes), expected) << column;
        }
    }
}

TEST(Vehicle, BuiltInCarDefinesItsThreeProfiles) {
    const auto car = Vehicle::Car();
    EXPECT_EQ(car->Name(), "car");
    ASSERT_EQ(car->ProfileDefinitions().size(), 3u);
    EXPECT_EQ(car->ProfileDefinitions()[2].fullName, "car.classifications");
    EXPECT_EQ(car->ProfileDefinitions()[2].metric, ProfileMetric::kCustom);
    const auto classifications = car->FindProfile("car.classifications");
    ASSERT_TRUE(classifications.has_value());
    // 1 / (70 * 0.75 / 3.6) / 7 for a secondary road.
    EXPECT_NEAR(classifications->Evaluate(AttributeCollection{{"highway", "secondary"}}).value,
                0.0685714 / 7, 1e-6);
    // An unknown name gives an empty optional; it does not throw.
    EXPECT_FALSE(car->FindProfile("bicycle").has_value());
}

TEST(Vehicle, BadScriptsGiveClearErrors) {
    struct Case {
        const char* name;
        const char* script;
        // The start of the expected text. Compile errors go on with details from Lua, which are
        // left open here.
        const char* message;
    };
    // Each script must fail inside Load, because nothing is evaluated afterwards. So a missing
    // profile function is found at loading, and the loop and the growing table are stopped by
    // limits on run time and memory. In "vehicle:1: boom" the prefix is the chunk name and line
    // that Lua adds to an error.
    const Case cases[] = {
        {"syntax error", "name = ", "The vehicle script cannot be compiled"},
        {"no name", "profiles = {}", "Dynamic profile doesn't define a name."},
        {"no profiles", "name = 'x'", "No profiles defined in lua script."},
        {"missing function",
         "name = 'x' profiles = {{name = '', function_name = 'f', metric = 'time'}}",
         "Function f not found in lua script."},
        {"runtime error", "error('boom')", "The vehicle script failed: vehicle:1: boom"},
        {"endless loop", "while true do end",
         "The vehicle script failed: the vehicle script runs too long"},
        {"memory hog", "local t = {} for i = 1, 1e9 do t[i] = i end",
         "The vehicle script failed: not enough memory"},
        {"no file access", "io.open('/etc/passwd')",
         "The vehicle script failed: vehicle:1: attempt to index a nil value (global 'io')"},
        {"no binary chunks", "\x1bLua", "The vehicle script cannot be compiled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Vehicle::Load(c.script);
            ADD_FAILURE() << "no error";
        } catch (const VehicleError& error) {
            // With start position 0, rfind can match just at the beginning, so a result of 0 means
            // that the message is a prefix.
            EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
        }
    }
}

TEST(Vehicle, ProfileFunctionsSeeTheAttributesAndReportTheirResult) {
    // The script uses != although Lua spells it ~=; loading works because the source is translated
    // first. The profile's own name is empty, so its full name is the vehicle's name without a
    // dot.
    const auto vehicle = Vehicle::Load(R"(
        name = "cart"
        profiles = { { name = "", function_name = "f", metric = "custom" } }
        function f(attributes, result)
            if attributes.highway != "road" then return end
            result.speed = "36"      -- numeric strings count as numbers
            result.factor = 2
            result.direction = 2
        end)");
    // For the road, 36 km/h is 10 m/s and so 0.1 seconds per metre. The metric is custom, so the
    // factor 2 is taken as the script set it. The direction comes out as 5: the script's 2 plus 3
    // for an edge not to stop on.
    const Profile profile = vehicle->Profiles().at(0);
    EXPECT_EQ(profile.FullName(), "cart");
    // Without a canstop flag the edge counts as one to pass, not to stop on.
    EXPECT_EQ(profile.Evaluate(AttributeCollection{{"highway", "road"}}),
              (FactorAndSpeed{2.0f, 0.1f, 5}));
    // The function returns without setting a result, which leaves an edge that cannot be used: all
    // fields zero. A missing set and an empty one end the same way.
    EXPECT_EQ(profile.Evaluate(AttributeCollection{{"highway", "path"}}), FactorAndSpeed{});
    EXPECT_EQ(profile.Evaluate(std::nullopt), FactorAndSpeed{});
    EXPECT_EQ(profile.Evaluate(AttributeCollection{}), FactorAndSpeed{});
}

// Numbers that the script turns into text, or reads from text, in the C locale's form: the same
// speeds whatever the process's locale is.
class VehicleNumbers : public test_support::EitherLocale {};
// Runs each case twice. The parameter is true for the locale with a decimal comma and false for
// the process's own.
INSTANTIATE_TEST_SUITE_P(Locales, VehicleNumbers, ::testing::Bool(), test_support::LocaleName);

TEST_P(VehicleNumbers, TextAndNumbersConvertAlikeUnderEitherLocale) {
    struct Case {
        const char* name;
        // Kept apart from body because conversions at loading run at another time than those in
        // the profile function, and both have to ignore the locale.
        const char* top;   // run when the script loads
        const char* body;  // run in the profile function
        float speed;       // km/h; 0 for an edge that cannot be used
    };
    // Scripts that test a conversion choose 36 when the text is as expected and 18 when it is not,
    // so a wrong conversion shows as a wrong speed. In Lua 75 / 2 is 37.5, which must reach
    // parsespeed as "37.5". '50,5' is not a number and falls back to 40; '36,5' as the result
    // makes the edge unusable.
    const Case cases[] = {
        {"a number passed where text is taken", "", "result.speed = itinero.parsespeed(75 / 2)",
         37.5f},
        {"tostring", "", "result.speed = tostring(1.5) == '1.5' and 36 or 18", 36},
        {"concatenation", "", "result.speed = ('' .. 2.5) == '2.5' and 36 or 18", 36},
        {"string.format", "", "result.speed = string.format('%.1f', 0.5) == '0.5' and 36 or 18",
         36},
        {"tonumber of a comma", "", "result.speed = tonumber('50,5') or 40", 40},
        {"a numeric string as the result", "", "result.speed = '36.5'", 36.5f},
        {"a comma string as the result", "", "result.speed = '36,5'", 0},
        {"text made when the script loads", "half = tostring(0.5)",
         "result.speed = half == '0.5' and 36 or 18", 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The locale in the script's text keeps the two runs from sharing a compiled vehicle.
        const auto vehicle =
            Vehicle::Load(std::string("-- ") + (GetParam() ? "comma" : "process") + "\n" + c.top +
                          "\nname = 'cart'"
                          "\nprofiles = { { name = '', function_name = 'f', metric = 'time' } }"
                          "\nfunction f(attributes, result) result.canstop = true " +
                          c.body + " end");
        const FactorAndSpeed result =
            vehicle->Profiles().at(0).Evaluate(AttributeCollection{{"highway", "road"}});
        // Seconds per metre: 36 km/h gives 1 / (36 / 3.6) = 0.1. Speed 0 is handled apart to avoid
        // dividing by zero.
        const float speedFactor = c.speed == 0 ? 0 : 1.0f / (c.speed / 3.6f);
        // With the time metric the factor equals the speed factor. The direction is 0 because the
        // script sets canstop and leaves direction out.
        EXPECT_EQ(result, (FactorAndSpeed{speedFactor, speedFactor, 0}))
            << "seconds per metre " << result.speedFactor;
    }
}

TEST(LuaDialect, NotEqualsIsRewrittenOnlyInCode) {
    // The rewriter has to follow Lua's lexical rules to tell code from text. The ]] inside [==[
    // ... ]==] does not close that string, since the number of equals signs must match, and the
    // escaped quote in 'it\'s != ' keeps the string open up to the next plain quote.
    const std::pair<const char*, const char*> cases[] = {
        {"if a != b then", "if a ~= b then"},
        {"x = '!=' .. \"a != b\" .. [[!=]] .. [==[ ]] != ]==]",
         "x = '!=' .. \"a != b\" .. [[!=]] .. [==[ ]] != ]==]"},
        {"-- a != b\nc != d", "-- a != b\nc ~= d"},
        {"--[[ != ]] e != f --[=[\n!=\n]=]", "--[[ != ]] e ~= f --[=[\n!=\n]=]"},
        {"s = 'it\\'s != ' t = a != b", "s = 'it\\'s != ' t = a ~= b"},
        {"a ~= b and not c", "a ~= b and not c"},
    };
    for (const auto& [source, expected] : cases) {
        EXPECT_EQ(TranslateNotEquals(source), expected);
    }
}

TEST(SpeedParser, ReadsTheUnitsOfMaxspeed) {
    // A unit may follow with or without a space and in either case; mph and knots are converted,
    // so 40 mph is about 64.4 km/h. The text must match as a whole: a leading space, a list, a
    // comma or a cut unit such as "30 mp" gives no speed instead of the number at its start.
    const std::pair<const char*, std::optional<float>> cases[] = {
        {"30", 30.0f},
        {"70 km/h", 70.0f},
        {"45kmh", 45.0f},
        {"50 KPH", 50.0f},
        {"12.5", 12.5f},
        {"40 mph", 40.0f * 1.60934f},
        {"20 knots", 20.0f * 1.852f},
        {"none", std::nullopt},
        {"walk", std::nullopt},
        {"RU:urban", std::nullopt},
        {"50;30", std::nullopt},
        {"50,5", std::nullopt},
        {"", std::nullopt},
        {" 30", std::nullopt},
        {"30 mp", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseSpeed(text), expected);
    }
}

}  // namespace
}  // namespace routing
