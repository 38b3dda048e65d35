#pragma once
// The one service through which the page, the overlay and the route worker read and change
// what the system keeps between runs: the settings as plain values, each change answered with
// a result record; the two key bindings the page edits, captured interactively; and the game's
// configuration and HUD files.
//
// Operations block until done (a key capture waits for the user). Getters read the store's
// values in memory. Setters never throw: a failure is logged and answered as
// {false, the value still stored, the failure's message}. The key captures pass their
// failures on.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "contract/records/key_records.h"
#include "contract/records/results.h"

namespace shared {

class IAppConfigurationService {
public:
    virtual ~IAppConfigurationService() = default;

    // Whether the game's configuration file holds the three display keys the companion needs.
    virtual bool GetMtaConfiguration() = 0;
    // Whether the game's HUD texture file is the service's (asks the service).
    virtual bool GetHudConfiguration() = 0;
    virtual bool GetCloseToTray() = 0;
    virtual bool GetDarkMode() = 0;
    virtual bool GetAutorunOverlay() = 0;
    virtual bool GetOptimizedFeatures() = 0;
    virtual bool GetIsRouteAdvisorVisible() = 0;
    virtual std::int32_t GetServerId() = 0;
    // The empty text while no value is stored.
    virtual std::string GetNickName() = 0;
    virtual std::string GetCompany() = 0;
    // The stored session, or none.
    virtual std::shared_ptr<contract::Session> GetSession() = 0;
    virtual std::shared_ptr<contract::KeyEvent> GetOverlayKey() = 0;
    virtual std::shared_ptr<contract::KeyEvent> GetRouteAdvisorKey() = 0;
    // Writes the three display keys into the game's configuration file, keeping a backup.
    virtual contract::BoolResultDTO SetMtaConfiguration() = 0;
    // Installs the service's HUD texture file (true) or restores the backed-up one (false).
    virtual contract::BoolResultDTO SetHudConfiguration(bool install) = 0;
    virtual contract::BoolResultDTO SetCloseToTray(bool value) = 0;
    virtual contract::BoolResultDTO SetDarkMode(bool value) = 0;
    virtual contract::BoolResultDTO SetAutorunOverlay(bool value) = 0;
    virtual contract::BoolResultDTO SetOptimizedFeatures(bool value) = 0;
    // Captures a new combination for the binding "overlay" while the main window is in front;
    // answers the stored binding once the capture ends (unchanged after Escape or a cancel).
    virtual std::shared_ptr<contract::KeyEvent> SetOverlayKey() = 0;
    // The same for the binding "routeAdvisor".
    virtual std::shared_ptr<contract::KeyEvent> SetRouteAdvisorKey() = 0;
    virtual contract::BoolResultDTO SetIsRouteAdvisorVisible(bool value) = 0;
    virtual contract::IntResultDTO SetServerId(std::int32_t value) = 0;
    // An absent text cannot be stored and is answered as a failure.
    virtual contract::StringResultDTO SetNickName(const std::optional<std::string>& value) = 0;
    virtual contract::StringResultDTO SetCompany(const std::optional<std::string>& value) = 0;
    virtual contract::SessionResultDTO SetSession(std::shared_ptr<contract::Session> value) = 0;
    // Ends a running key capture without a change.
    virtual void CancelKeyBinding() = 0;
};

// The interface's name in the system, as the service container's errors give it.
constexpr std::string_view SystemTypeName(std::type_identity<IAppConfigurationService>) {
    return "Vorlix_Lumo_WinUI.Services.Interfaces.IAppConfigurationService";
}

}  // namespace shared
