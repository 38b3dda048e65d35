#pragma once
// The page's "settings" actions: the settings screen's values, the setters, the game files, the
// two key captures and their cancellation.
//
//   "initialize"            SettingsInitializeResponseModel (the two game checks, four settings,
//                           the two bindings)
//   "setmtaconfiguration"   SettingsSetMtaConfigurationResponseModel
//   "sethudconfiguration"   SettingsSetHudConfigurationResponseModel    ReceiverBoolData
//   "setclosetotray"        SettingsSetCloseToTrayResponseModel         ReceiverBoolData
//   "setdarkmode"           SettingsSetDarkModeResponseModel            ReceiverBoolData
//   "setautorunoverlay"     SettingsSetAutorunOverlayResponseModel      ReceiverBoolData
//   "setoptimizedfeatures"  SettingsSetOptimizedFeaturesResponseModel   ReceiverBoolData
//   "setoverlaykey"         SettingsBindKeyResponseModel (when the capture ends)
//   "setrouteadvisorkey"    SettingsBindKeyResponseModel (when the capture ends)
//   "deconstruct"           ends a running capture; no reply
//
// A request whose Data is the JSON literal null is answered {false, the stored value, "Wrong
// values"} without calling the setter. The dark-mode and optimized-features replies also go to
// the overlay, when one is connected, as an envelope with the identifier "overlay".
#include <optional>
#include <string>

#include "host/overlay/current_ipc_server.h"
#include "shared/services/iapp_configuration_service.h"

namespace host {

class SettingsIdentifierService {
public:
    // `overlayPipe` holds the running overlay's pipe server, if any.
    SettingsIdentifierService(shared::IAppConfigurationService& configuration,
                              CurrentIpcServer& overlayPipe);

    // The reply envelope's JSON text, or nothing for an action it does not know and for
    // "deconstruct". `identifier` and `action` come lower-cased; `data` is read only by the
    // actions with a request record, which throw when it is missing or not that record.
    std::optional<std::string> Execute(const std::string& identifier, const std::string& action,
                                       const std::optional<std::string>& data);

    std::string Initialize(const std::string& identifier, const std::string& action);
    std::string SetMtaConfiguration(const std::string& identifier, const std::string& action);
    std::string SetHudConfiguration(const std::string& identifier, const std::string& action,
                                    const std::optional<std::string>& data);
    std::string SetCloseToTray(const std::string& identifier, const std::string& action,
                               const std::optional<std::string>& data);
    std::string SetDarkMode(const std::string& identifier, const std::string& action,
                            const std::optional<std::string>& data);
    std::string SetAutorunOverlay(const std::string& identifier, const std::string& action,
                                  const std::optional<std::string>& data);
    std::string SetOptimizedFeatures(const std::string& identifier, const std::string& action,
                                     const std::optional<std::string>& data);
    std::string SetOverlayKey(const std::string& identifier, const std::string& action);
    std::string SetRouteAdvisorKey(const std::string& identifier, const std::string& action);

private:
    using BooleanSetter = contract::BoolResultDTO (shared::IAppConfigurationService::*)(bool);
    using BooleanGetter = bool (shared::IAppConfigurationService::*)();

    // Answers a boolean setter's request: the setter's result for the request in `data`, or
    // {false, the stored value, "Wrong values"} for the JSON literal null, in the reply record
    // `Reply`. With `forwardToOverlay`, a result of the setter also goes to the overlay first.
    template <class Reply>
    std::string AnswerBoolean(const std::string& identifier, const std::string& action,
                              const std::optional<std::string>& data, BooleanSetter set,
                              BooleanGetter stored, bool forwardToOverlay = false);

    shared::IAppConfigurationService& configuration_;
    CurrentIpcServer& overlayPipe_;
};

}  // namespace host
