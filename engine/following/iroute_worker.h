#pragma once
// The route worker as the overlay's actions reach it: activating a route, asking for the
// player's position on it, and resetting. Operations block until done; they are called from
// the overlay pipe's thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "contract/records/results.h"
#include "contract/records/route_model.h"

namespace engine {

class IRouteWorker {
public:
    virtual ~IRouteWorker() = default;

    // The player's position on leg `index` of the activated route, or none (no route activated,
    // no position found yet).
    virtual std::shared_ptr<contract::PlayerPos> GetPlayerPosition(std::int32_t index) = 0;

    // Forgets the activated route.
    virtual void Reset() = 0;

    // Activates the stored route `name` (absent when the request carried JSON null), starting
    // at leg `index`, with `laps` laps. Never throws: failures are answered in the result.
    virtual contract::RouteActivateResultDTO SetRoute(const std::optional<std::string>& name,
                                                      std::int32_t index, std::int32_t laps) = 0;
};

// The interface's name in the system, as the service container's errors give it.
constexpr std::string_view SystemTypeName(std::type_identity<IRouteWorker>) {
    return "Vorlix_Lumo_WinUI.Services.Interfaces.IRouteWorker";
}

}  // namespace engine
