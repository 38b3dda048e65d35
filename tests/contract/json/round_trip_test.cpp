// Property: for every record of the catalogue and random values, write -> read -> write gives
// the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "contract/json/json.h"
#include "contract/records/editor_replies.h"
#include "contract/records/envelope.h"
#include "contract/records/feature_set.h"
#include "contract/records/key_records.h"
#include "contract/records/overlay_replies.h"
#include "contract/records/requests.h"
#include "contract/records/results.h"
#include "contract/records/route_model.h"
#include "contract/records/service_records.h"
#include "contract/records/settings_replies.h"

namespace contract {
namespace {

// Fills a value of any catalogue type by looking at its type at compile time. Scalars, text and
// bytes are drawn directly, wrappers and lists pass on to what they hold, and whatever remains is
// taken to be a record whose members are listed in kRecordOf.
class RandomValues {
public:
    explicit RandomValues(std::uint32_t seed) : rng_(seed) {}

    template <class T>
    void Fill(T& value, int depth = 0) {
        if constexpr (std::is_same_v<T, bool>) {
            value = Below(2) == 1;
        } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
            // Half of the integers are the type's own limits, where a range check that is off by
            // one would show; the rest are small or spread widely.
            switch (Below(4)) {
                case 0:
                    value = std::numeric_limits<T>::min();
                    break;
                case 1:
                    value = std::numeric_limits<T>::max();
                    break;
                case 2:
                    value = static_cast<T>(Below(100));
                    break;
                default:
                    value = static_cast<T>(rng_()) * (Below(2) ? -1 : 1);
                    break;
            }
        } else if constexpr (std::is_floating_point_v<T>) {
            value = FiniteNumber<T>();
        } else if constexpr (std::is_same_v<T, std::string>) {
            // Bytes has its own branch ahead of the vector one: a single byte matches no scalar
            // branch here and would be looked up as a record.
            value = Text();
        } else if constexpr (std::is_same_v<T, Bytes>) {
            value.resize(Below(20));
            for (auto& b : value) b = static_cast<std::uint8_t>(rng_());
        } else if constexpr (IsOptional<T>::value) {
            if (Below(4) == 0) {
                value.reset();
            } else {
                Fill(value.emplace(), depth + 1);
            }
        } else if constexpr (IsSharedPtr<T>::value) {
            // Each member, element, optional value or pointer target adds one to the depth.
            // Pointer members nested directly in one another sit at depths 1, 3, 5 and 7, and the
            // one at 7 is left null, which ends the descent even if a record could contain itself.
            if (Below(4) == 0 || depth > 6) {
                value.reset();
            } else {
                value = std::make_shared<typename T::element_type>();
                Fill(*value, depth + 1);
            }
        } else if constexpr (IsVector<T>::value) {
            // Lists get 0 to 3 elements, so the empty list, written as [], comes up often.
            value.resize(Below(4));
            for (auto& element : value) Fill(element, depth + 1);
        } else {
            // The index sequence unpacks the tuple of members, and the fold calls FillMember for
            // each from left to right.
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (FillMember(value, std::get<I>(kRecordOf<T>.members), depth), ...);
            }
            (std::make_index_sequence<std::tuple_size_v<decltype(kRecordOf<T>.members)>>{});
        }
    }

private:
    // These traits answer whether a type is an optional, a shared_ptr or a vector: false in
    // general, true for the matching specialization.
    template <class V>
    struct IsOptional : std::false_type {};
    template <class U>
    struct IsOptional<std::optional<U>> : std::true_type {};
    template <class V>
    struct IsSharedPtr : std::false_type {};
    template <class U>
    struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};
    template <class V>
    struct IsVector : std::false_type {};
    template <class U>
    struct IsVector<std::vector<U>> : std::true_type {};

    template <class T, class Member>
    void FillMember(T& value, const Member& member, int depth) {
        // An entry without a pointer has no field to fill and is passed over. The test works only
        // because Member is a template parameter; for a fixed type a missing name would not
        // compile.
        if constexpr (requires { member.pointer; }) Fill(value.*(member.pointer), depth + 1);
    }

    // Gives 0 to n - 1; n must not be 0.
    std::uint32_t Below(std::uint32_t n) { return rng_() % n; }

    template <class F>
    F FiniteNumber() {
        switch (Below(6)) {
            case 0:
                // Multiplying zero by -1 gives -0, which has to survive as the text "-0".
                return F(0) * (Below(2) ? -1 : 1);
            case 1:
                // Gives -1000 to 999. The cast to int comes before the subtraction, which in
                // unsigned arithmetic would wrap around.
                return static_cast<F>(static_cast<int>(Below(2000)) - 1000);
            case 2:
                return std::numeric_limits<F>::denorm_min();
            case 3:
                return std::numeric_limits<F>::max() * (Below(2) ? -1 : 1);
            default: {
                // Any finite bit pattern.
                for (;;) {
                    using Bits = std::conditional_t<sizeof(F) == 8, std::uint64_t, std::uint32_t>;
                    // The generator gives 32 bits at a time, so two draws are joined; for a float
                    // the cast keeps the lower half.
                    Bits bits = static_cast<Bits>((std::uint64_t{rng_()} << 32) | rng_());
                    F f;
                    std::memcpy(&f, &bits, sizeof f);
                    // Infinities and NaN are drawn again, since the writer refuses them. They need
                    // an exponent of all ones, about one pattern in 256 for a float and one in
                    // 2048 for a double, so the loop ends soon.
                    if (std::isfinite(f)) return f;
                }
            }
        }
    }

    std::string Text() {
        // The pieces are characters that the writer escapes in different ways, UTF-8 of two to
        // four bytes, and text that looks like JSON itself.
        static const char* const kPieces[] = {"a",
                                              "Z",
                                              " ",
                                              "\"",
                                              "\\",
                                              "/",
                                              "<",
                                              ">",
                                              "&",
                                              "'",
                                              "+",
                                              "`",
                                              "\n",
                                              "\t",
                                              "\b",
                                              "\f",
                                              "\r",
                                              "\x01",
                                              "\x7f",
                                              "\xD1\x80",
                                              "\xE2\x82\xAC",
                                              "\xF0\x9F\x98\x80",
                                              "{}",
                                              "null",
                                              std::string_view("\0", 1).data()};
        std::string text;
        std::uint32_t count = Below(8);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t k = Below(std::size(kPieces));
            // The last piece is a zero byte. As a C string it has length 0 and append would add
            // nothing, so it is pushed as a character; it must stay last in the array.
            if (k == std::size(kPieces) - 1) {
                text.push_back('\0');
            } else {
                text.append(kPieces[k]);
            }
        }
        return text;
    }

    // Shared by all draws, so adding or reordering a draw changes every value after it for the
    // same seed.
    std::mt19937 rng_;
};

// Holds nothing; it only gives the typed tests a name to be attached to. A record is covered once
// its type stands in Catalogue.
template <class T>
class RoundTripTest : public ::testing::Test {};

using Catalogue = ::testing::Types<
    Position, Route, Node, Stop, Path, Road, RouteWorker, StructuredNodeWorker, NodeWorker,
    PlayerPos, KeyBind, KeyEvent, Session, ReceiverModel, ReceiverBoolData, ReceiverIntData,
    ReceiverStringData, ReceiverCalculatePositionData, ReceiverRouteData, ReceiverSessionData,
    ReceiverRouteParams, ReceiverNintModelStringData, ChecksumDTO, KeyDTO, ApiCountryIsDTO,
    FeatureRendered, MKeyPoint, PointF, BoolResultDTO, IntResultDTO, StringResultDTO,
    RouteResultDTO, SessionResultDTO, RouteActivateResultDTO, LayoutBuildResponseModel,
    LayoutInitializeResponseModel, AppInitializeResponseModel, SettingsInitializeResponseModel,
    SettingsSetMtaConfigurationResponseModel, SettingsSetHudConfigurationResponseModel,
    SettingsSetCloseToTrayResponseModel, SettingsSetDarkModeResponseModel,
    SettingsSetAutorunOverlayResponseModel, SettingsSetOptimizedFeaturesResponseModel,
    SettingsBindKeyResponseModel, EditorInitializeResponseModel, EditorGetRouteResponseModel,
    EditorCalculatePointResponseModel, EditorCalculateRouteResponseModel,
    EditorSaveRouteResponseModel, OverlayInitializeResponseModel, OverlayRefreshResponseModel,
    OverlaySetRouteAdvisorVisibilityResponseModel, OverlaySetServerIdResponseModel,
    OverlaySetNickNameResponseModel, OverlaySetCompanyResponseModel, OverlaySetRouteResponseModel,
    OverlayGetPositionResponseModel, OverlayGetOverlayBindResponseModel>;
TYPED_TEST_SUITE(RoundTripTest, Catalogue);

TYPED_TEST(RoundTripTest, WriteReadWriteGivesTheSameText) {
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        // A new generator for each seed makes the value depend on the seed alone, so the seed in a
        // failure message is enough to repeat it.
        RandomValues random(seed);
        TypeParam value{};
        random.Fill(value);
        std::string first = ToJson(value);
        std::shared_ptr<TypeParam> back;
        ASSERT_NO_THROW(back = FromJson<TypeParam>(first)) << first;
        // ToJson was given a record, not a null pointer, so reading must return one; the next line
        // dereferences it.
        ASSERT_NE(back, nullptr);
        // Comparing texts needs no == on the records and is stricter for numbers: 0 and -0 are
        // equal as values but differ as text.
        ASSERT_EQ(ToJson(*back), first) << "seed " << seed;
    }
}

}  // namespace
}  // namespace contract
