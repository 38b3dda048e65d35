/*
 * Pairs each plain struct with a constexpr Describe overload that lists its JSON names and member
 * pointers, so generic record code can convert a reply without special handling for its type. The
 * initialize and refresh replies carry bare values, while a setter's reply wraps a result record
 * from results.h, so one name can have two shapes. A handler fills the struct, and the overload
 * picked by the struct's type supplies the layout. A member left out of its Describe still
 * compiles but is not part of the described record, so both halves must change together.
 */
#pragma once
// Replies of the overlay's actions: value records written into the reply envelope's Data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"
#include "contract/json/value_equality.h"
#include "contract/records/key_records.h"
#include "contract/records/results.h"
#include "contract/records/route_model.h"

namespace contract {

// "overlay" / "initialize"
struct OverlayInitializeResponseModel {
    bool IsRouteAdvisorVisible = false;
    // Starts as a null list, not an empty one, because no MakeList initialises it. Entries are
    // optional as well, so a single name may be null inside a list that exists.
    List<std::optional<std::string>> Routes;
    // The type is qualified because the member bears its name: a bare Session would change meaning
    // inside the struct, which C++ does not allow.
    std::shared_ptr<contract::Session> Session;
    std::int32_t ServerId = 0;
    std::optional<std::string> NickName;
    std::optional<std::string> Company;
    bool IsDarkMode = false;
    bool IsOptimizedFeatures = false;
};

// "overlay" / "refresh"
struct OverlayRefreshResponseModel {
    List<std::optional<std::string>> Routes;
    std::shared_ptr<contract::Session> Session;
};

// "overlay" / "setrouteadvisorvisibility"
struct OverlaySetRouteAdvisorVisibilityResponseModel {
    // An object here but a bare bool in the initialize reply, so after a set the reader takes
    // IsRouteAdvisorVisible.Value. An empty optional means no result was stored, which is not the
    // same as a stored result whose IsSuccess is false.
    std::optional<BoolResultDTO> IsRouteAdvisorVisible;
};

// "overlay" / "setserverid"
struct OverlaySetServerIdResponseModel {
    std::optional<IntResultDTO> ServerId;
};

// "overlay" / "setnickname"
struct OverlaySetNickNameResponseModel {
    std::optional<StringResultDTO> NickName;
};

// "overlay" / "setcompany"
struct OverlaySetCompanyResponseModel {
    std::optional<StringResultDTO> Company;
};

// "overlay" / "setroute"
struct OverlaySetRouteResponseModel {
    // Copying this reply copies only the pointer to the activated view inside the result, so later
    // changes to that view still show through it.
    std::optional<RouteActivateResultDTO> Result;
};

// "overlay" / "getposition"
struct OverlayGetPositionResponseModel {
    // PlayerPos requires all its members, so a missing report is told by the pointer and not by a
    // half-filled record.
    std::shared_ptr<PlayerPos> Position;  // null without a report
};

// "overlay" / "getoverlaybind"
struct OverlayGetOverlayBindResponseModel {
    std::shared_ptr<KeyEvent> OverlayBind;
};

// Names are tied to members by hand: swapping the pointers of two bools, such as IsDarkMode and
// IsOptimizedFeatures, compiles and puts each value under the other's name.
constexpr auto Describe(Type<OverlayInitializeResponseModel>) {
    return Record<OverlayInitializeResponseModel>(
        "OverlayInitializeResponseModel", RecordKind::kValueRecord,
        Field("IsRouteAdvisorVisible", &OverlayInitializeResponseModel::IsRouteAdvisorVisible),
        Field("Routes", &OverlayInitializeResponseModel::Routes),
        Field("Session", &OverlayInitializeResponseModel::Session),
        Field("ServerId", &OverlayInitializeResponseModel::ServerId),
        Field("NickName", &OverlayInitializeResponseModel::NickName),
        Field("Company", &OverlayInitializeResponseModel::Company),
        Field("IsDarkMode", &OverlayInitializeResponseModel::IsDarkMode),
        Field("IsOptimizedFeatures", &OverlayInitializeResponseModel::IsOptimizedFeatures));
}

constexpr auto Describe(Type<OverlayRefreshResponseModel>) {
    return Record<OverlayRefreshResponseModel>(
        "OverlayRefreshResponseModel", RecordKind::kValueRecord,
        Field("Routes", &OverlayRefreshResponseModel::Routes),
        Field("Session", &OverlayRefreshResponseModel::Session));
}

constexpr auto Describe(Type<OverlaySetRouteAdvisorVisibilityResponseModel>) {
    return Record<OverlaySetRouteAdvisorVisibilityResponseModel>(
        "OverlaySetRouteAdvisorVisibilityResponseModel", RecordKind::kValueRecord,
        Field("IsRouteAdvisorVisible",
              &OverlaySetRouteAdvisorVisibilityResponseModel::IsRouteAdvisorVisible));
}

constexpr auto Describe(Type<OverlaySetServerIdResponseModel>) {
    return Record<OverlaySetServerIdResponseModel>(
        "OverlaySetServerIdResponseModel", RecordKind::kValueRecord,
        Field("ServerId", &OverlaySetServerIdResponseModel::ServerId));
}

constexpr auto Describe(Type<OverlaySetNickNameResponseModel>) {
    return Record<OverlaySetNickNameResponseModel>(
        "OverlaySetNickNameResponseModel", RecordKind::kValueRecord,
        Field("NickName", &OverlaySetNickNameResponseModel::NickName));
}

constexpr auto Describe(Type<OverlaySetCompanyResponseModel>) {
    return Record<OverlaySetCompanyResponseModel>(
        "OverlaySetCompanyResponseModel", RecordKind::kValueRecord,
        Field("Company", &OverlaySetCompanyResponseModel::Company));
}

constexpr auto Describe(Type<OverlaySetRouteResponseModel>) {
    return Record<OverlaySetRouteResponseModel>(
        "OverlaySetRouteResponseModel", RecordKind::kValueRecord,
        Field("Result", &OverlaySetRouteResponseModel::Result));
}

constexpr auto Describe(Type<OverlayGetPositionResponseModel>) {
    return Record<OverlayGetPositionResponseModel>(
        "OverlayGetPositionResponseModel", RecordKind::kValueRecord,
        Field("Position", &OverlayGetPositionResponseModel::Position));
}

// The return type is deduced, as in the other overloads, so the body must stay in the header: code
// cannot call it before seeing the definition.
constexpr auto Describe(Type<OverlayGetOverlayBindResponseModel>) {
    return Record<OverlayGetOverlayBindResponseModel>(
        "OverlayGetOverlayBindResponseModel", RecordKind::kValueRecord,
        Field("OverlayBind", &OverlayGetOverlayBindResponseModel::OverlayBind));
}

}  // namespace contract
