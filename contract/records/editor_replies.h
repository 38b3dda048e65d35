#pragma once
// Replies of the route editor's actions: value records written into the reply envelope's Data.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"
#include "contract/json/value_equality.h"
#include "contract/records/results.h"
#include "contract/records/route_model.h"

namespace contract {

// "editor" / "initialize"
struct EditorInitializeResponseModel {
    List<std::optional<std::string>> Routes;  // stored route names in listing order
};

// "editor" / "getroute" and "newroute"
struct EditorGetRouteResponseModel {
    std::optional<RouteResultDTO> Route;
};

// "editor" / "calculatepoint"
struct EditorCalculatePointResponseModel {
    std::optional<contract::Position> Position;         // null when nothing was found
    List<std::optional<contract::Position>> Positions;  // empty, not null, when nothing is joined
};

// "editor" / "calculateroute"
struct EditorCalculateRouteResponseModel {
    List<std::shared_ptr<Path>> Paths;  // null without a route
};

// "editor" / "saveroute"
struct EditorSaveRouteResponseModel {
    bool IsSuccess = false;
    std::optional<std::string> Message;
    std::shared_ptr<contract::Route> Route;  // the request's route, as the save left it
};

constexpr auto Describe(Type<EditorInitializeResponseModel>) {
    return Record<EditorInitializeResponseModel>(
        "EditorInitializeResponseModel", RecordKind::kValueRecord,
        Field("Routes", &EditorInitializeResponseModel::Routes));
}

constexpr auto Describe(Type<EditorGetRouteResponseModel>) {
    return Record<EditorGetRouteResponseModel>("EditorGetRouteResponseModel",
                                               RecordKind::kValueRecord,
                                               Field("Route", &EditorGetRouteResponseModel::Route));
}

constexpr auto Describe(Type<EditorCalculatePointResponseModel>) {
    return Record<EditorCalculatePointResponseModel>(
        "EditorCalculatePointResponseModel", RecordKind::kValueRecord,
        Field("Position", &EditorCalculatePointResponseModel::Position),
        Field("Positions", &EditorCalculatePointResponseModel::Positions));
}

constexpr auto Describe(Type<EditorCalculateRouteResponseModel>) {
    return Record<EditorCalculateRouteResponseModel>(
        "EditorCalculateRouteResponseModel", RecordKind::kValueRecord,
        Field("Paths", &EditorCalculateRouteResponseModel::Paths));
}

constexpr auto Describe(Type<EditorSaveRouteResponseModel>) {
    return Record<EditorSaveRouteResponseModel>(
        "EditorSaveRouteResponseModel", RecordKind::kValueRecord,
        Field("IsSuccess", &EditorSaveRouteResponseModel::IsSuccess),
        Field("Message", &EditorSaveRouteResponseModel::Message),
        Field("Route", &EditorSaveRouteResponseModel::Route));
}

}  // namespace contract
