#pragma once
// The overlay's actions (the page may send them too): its start-up values, its settings, route
// activation and position requests, and its error reports.
//
//   "initialize"                 OverlayInitializeResponseModel
//   "refresh"                    OverlayRefreshResponseModel                    {Routes, Session}
//   "setrouteadvisorvisibility"  OverlaySetRouteAdvisorVisibilityResponseModel  ReceiverBoolData
//   "setserverid"                OverlaySetServerIdResponseModel                ReceiverIntData
//   "setnickname"                OverlaySetNickNameResponseModel                ReceiverStringData
//   "setcompany"                 OverlaySetCompanyResponseModel                 ReceiverStringData
//   "setroute"                   OverlaySetRouteResponseModel                   ReceiverRouteParams
//   "setsession"                 stores the session; no reply                   ReceiverSessionData
//   "getposition"                OverlayGetPositionResponseModel                ReceiverIntData
//   "getoverlaybind"             OverlayGetOverlayBindResponseModel
//   "resetroute"                 resets the route worker; no reply
//   "writeerror"                 logs Data as it came; no reply
//
// Data holding the JSON literal null is answered without calling the service: {false, the
// stored value, "Wrong values"} for the setters, a failed activation, no position; a null
// session is not stored.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/following/iroute_worker.h"
#include "engine/routes/iroute_editor_service.h"
#include "shared/services/iapp_configuration_service.h"
#include "shared/services/ilogger.h"

namespace host {

class OverlayIdentifierService {
public:
    static constexpr std::string_view kLogCategory =
        "Vorlix_Lumo_WinUI.Services.IdentifierServices.OverlayIdentifierService";

    OverlayIdentifierService(shared::IAppConfigurationService& configuration,
                             engine::IRouteEditorService& editor, engine::IRouteWorker& worker,
                             std::shared_ptr<shared::ILogger<OverlayIdentifierService>> logger);

    // The reply envelope's JSON text, or nothing for an action it does not know and for the
    // actions without a reply. `identifier` and `action` come lower-cased; `data` is read only
    // by the actions with a request record, which throw when it is missing or not that record.
    std::optional<std::string> Execute(const std::string& identifier, const std::string& action,
                                       const std::optional<std::string>& data);

    std::string Initialize(const std::string& identifier, const std::string& action);
    std::string Refresh(const std::string& identifier, const std::string& action);
    std::string SetRouteAdvisorVisibility(const std::string& identifier, const std::string& action,
                                          const std::optional<std::string>& data);
    std::string SetServerId(const std::string& identifier, const std::string& action,
                            const std::optional<std::string>& data);
    std::string SetNickName(const std::string& identifier, const std::string& action,
                            const std::optional<std::string>& data);
    std::string SetCompany(const std::string& identifier, const std::string& action,
                           const std::optional<std::string>& data);
    std::string SetRoute(const std::string& identifier, const std::string& action,
                         const std::optional<std::string>& data);
    void SetSession(const std::string& action, const std::optional<std::string>& data);
    std::string GetPosition(const std::string& identifier, const std::string& action,
                            const std::optional<std::string>& data);
    std::string GetOverlayBind(const std::string& identifier, const std::string& action);
    // Logs `data` exactly as it came (it is not read as JSON) as an error entry.
    void WriteError(const std::optional<std::string>& data);

private:
    shared::IAppConfigurationService& configuration_;
    engine::IRouteEditorService& editor_;
    engine::IRouteWorker& worker_;
    std::shared_ptr<shared::ILogger<OverlayIdentifierService>> logger_;
};

}  // namespace host
