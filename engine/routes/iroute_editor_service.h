#pragma once
// The route editor as the page's editor actions reach it: the routes folder and its listing,
// handing a route to the page, the calculations over the road network while a route is edited,
// and saving. Operations block until done; they are called from the page's request threads.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "contract/records/results.h"
#include "contract/records/route_model.h"

namespace engine {

class IRouteEditorService {
public:
    virtual ~IRouteEditorService() = default;

    // Opens the routes folder with the desktop's file manager. Throws when it cannot.
    virtual void OpenRouteFolder() = 0;

    // The stored route names in listing order. Throws when the folder cannot be listed.
    virtual std::vector<std::string> GetRoutes() = 0;

    // A new, empty route. Never throws: failures are answered in the result.
    virtual contract::RouteResultDTO NewRoute() = 0;

    // The stored route `name` (absent when the request carried JSON null). Never throws.
    virtual contract::RouteResultDTO GetRoute(const std::optional<std::string>& name) = 0;

    // Calculates every leg of `route` again, puts the new paths and per-leg road networks into
    // it and writes its file. False when the route may not be saved; throws on any other
    // failure.
    virtual bool SaveRoute(const std::shared_ptr<contract::Route>& route) = 0;

    // The point on the road network nearest to the given one, or none.
    virtual std::optional<contract::Position> CalculatePoint(float latitude, float longitude) = 0;

    // The road path through `current` from `previous` and on to `next` (each may be absent);
    // empty when there is nothing to join.
    virtual std::vector<contract::Position> CalculatePath(
        const contract::Position& current, const std::optional<contract::Position>& previous,
        const std::optional<contract::Position>& next) = 0;

    // The road path of every leg of `route`, in leg order.
    virtual std::vector<std::shared_ptr<contract::Path>> CalculateRoute(
        const std::shared_ptr<contract::Route>& route) = 0;
};

// The interface's name in the system, as the service container's errors give it.
constexpr std::string_view SystemTypeName(std::type_identity<IRouteEditorService>) {
    return "Vorlix_Lumo_WinUI.Services.Interfaces.IRouteEditorService";
}

}  // namespace engine
