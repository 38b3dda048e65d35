/*
 * Serves the overlay from three services: the configuration holds settings and session, the editor
 * lists routes, and the worker activates routes and reports positions. Execute compares the action
 * name in turn; handlers with an answer return their envelope at once, the others fall through to
 * the empty result. The setting handlers all follow one path: read the request, let SetOrRefuse
 * apply or refuse it, and send the outcome back. Nothing is cached here, so changes are visible to
 * later calls only through those services.
 */
#include "host/identifiers/overlay_identifier_service.h"

#include <utility>
#include <vector>

#include "contract/records/overlay_replies.h"
#include "contract/records/requests.h"
#include "host/identifiers/identifier_messages.h"
#include "host/identifiers/setting_request.h"

namespace host {
namespace {

// The second text of the error entries the overlay reports.
constexpr const char* kOverlayErrorDetails = "WW2";

}  // namespace

// The three services are held by reference and must outlive this object; the logger is shared and
// kept alive by it.
OverlayIdentifierService::OverlayIdentifierService(
    shared::IAppConfigurationService& configuration, engine::IRouteEditorService& editor,
    engine::IRouteWorker& worker, std::shared_ptr<shared::ILogger<OverlayIdentifierService>> logger)
    : configuration_(configuration), editor_(editor), worker_(worker), logger_(std::move(logger)) {}

std::optional<std::string> OverlayIdentifierService::Execute(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& data) {
    if (action == "initialize") return Initialize(identifier, action);
    if (action == "refresh") return Refresh(identifier, action);
    if (action == "setrouteadvisorvisibility") {
        return SetRouteAdvisorVisibility(identifier, action, data);
    }
    if (action == "setserverid") return SetServerId(identifier, action, data);
    if (action == "setnickname") return SetNickName(identifier, action, data);
    if (action == "setcompany") return SetCompany(identifier, action, data);
    if (action == "setroute") return SetRoute(identifier, action, data);
    // Actions without a reply do not return here. The remaining comparisons cannot match the same
    // name, so control reaches the empty result at the end, and the caller cannot tell this case
    // from an unknown action.
    if (action == "setsession") SetSession(action, data);
    if (action == "getposition") return GetPosition(identifier, action, data);
    if (action == "getoverlaybind") return GetOverlayBind(identifier, action);
    if (action == "resetroute") worker_.Reset();
    // Takes no action name because it never goes through ReadRequest, which needs one for its
    // error text.
    if (action == "writeerror") WriteError(data);
    return std::nullopt;
}

std::string OverlayIdentifierService::Initialize(const std::string& identifier,
                                                 const std::string& action) {
    // The routes come from the editor and the other values from the configuration, all asked for
    // during this call, so a repeated "initialize" reports what the services hold by then.
    contract::OverlayInitializeResponseModel reply;
    reply.IsRouteAdvisorVisible = configuration_.GetIsRouteAdvisorVisible();
    reply.Routes = contract::ToNullableList(editor_.GetRoutes());
    reply.Session = configuration_.GetSession();
    reply.ServerId = configuration_.GetServerId();
    reply.NickName = configuration_.GetNickName();
    reply.Company = configuration_.GetCompany();
    reply.IsDarkMode = configuration_.GetDarkMode();
    reply.IsOptimizedFeatures = configuration_.GetOptimizedFeatures();
    return ReplyEnvelope(identifier, action, reply);
}

std::string OverlayIdentifierService::Refresh(const std::string& identifier,
                                              const std::string& action) {
    // Carries just the routes and the session. Settings such as the nickname or server id are not
    // sent again, so a change to them shows up in the setter's own reply or in a new "initialize".
    contract::OverlayRefreshResponseModel reply;
    reply.Routes = contract::ToNullableList(editor_.GetRoutes());
    reply.Session = configuration_.GetSession();
    return ReplyEnvelope(identifier, action, reply);
}

std::string OverlayIdentifierService::SetRouteAdvisorVisibility(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverBoolData>(action, data);
    // The setter and getter are passed as member pointers, so one helper can serve every setting.
    // The getter is needed as well because a refused request still reports the stored value.
    const contract::BoolResultDTO result = SetOrRefuse(
        configuration_, request, &shared::IAppConfigurationService::SetIsRouteAdvisorVisible,
        &shared::IAppConfigurationService::GetIsRouteAdvisorVisible);
    return ReplyEnvelope(identifier, action,
                         contract::OverlaySetRouteAdvisorVisibilityResponseModel{result});
}

std::string OverlayIdentifierService::SetServerId(const std::string& identifier,
                                                  const std::string& action,
                                                  const std::optional<std::string>& data) {
    // Missing data throws here and produces no reply; the refusal in SetOrRefuse is for Data that
    // is the JSON literal null.
    const auto request = ReadRequest<contract::ReceiverIntData>(action, data);
    const contract::IntResultDTO result =
        SetOrRefuse(configuration_, request, &shared::IAppConfigurationService::SetServerId,
                    &shared::IAppConfigurationService::GetServerId);
    return ReplyEnvelope(identifier, action, contract::OverlaySetServerIdResponseModel{result});
}

std::string OverlayIdentifierService::SetNickName(const std::string& identifier,
                                                  const std::string& action,
                                                  const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverStringData>(action, data);
    // Both pointers must name the same setting. The nickname and the company use the same request
    // and result records, so pairing SetNickName with GetCompany could go unnoticed by the
    // compiler and report the wrong text.
    const contract::StringResultDTO result =
        SetOrRefuse(configuration_, request, &shared::IAppConfigurationService::SetNickName,
                    &shared::IAppConfigurationService::GetNickName);
    return ReplyEnvelope(identifier, action, contract::OverlaySetNickNameResponseModel{result});
}

std::string OverlayIdentifierService::SetCompany(const std::string& identifier,
                                                 const std::string& action,
                                                 const std::optional<std::string>& data) {
    // The record holds only a text and does not say which setting it belongs to; the action name
    // alone decides that, through the choice of this method.
    const auto request = ReadRequest<contract::ReceiverStringData>(action, data);
    const contract::StringResultDTO result =
        SetOrRefuse(configuration_, request, &shared::IAppConfigurationService::SetCompany,
                    &shared::IAppConfigurationService::GetCompany);
    return ReplyEnvelope(identifier, action, contract::OverlaySetCompanyResponseModel{result});
}

std::string OverlayIdentifierService::SetRoute(const std::string& identifier,
                                               const std::string& action,
                                               const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverRouteParams>(action, data);
    // The pointer is tested before its fields are read. For a null request the worker is not
    // called, so whatever route it is following stays untouched, and the reply holds no route,
    // zeros for both numbers and the error text.
    const contract::RouteActivateResultDTO result =
        request ? worker_.SetRoute(request->Key, request->Index, request->Laps)
                : contract::RouteActivateResultDTO{false, nullptr, 0, 0, kWrongValues};
    return ReplyEnvelope(identifier, action, contract::OverlaySetRouteResponseModel{result});
}

void OverlayIdentifierService::SetSession(const std::string& action,
                                          const std::optional<std::string>& data) {
    // Missing or malformed data still throws although this action has no reply. The action name is
    // a parameter only for that error text, and no identifier is needed because no envelope is
    // built.
    const auto request = ReadRequest<contract::ReceiverSessionData>(action, data);
    // The result only matters to the store's log.
    if (request) configuration_.SetSession(request->Value);
}

std::string OverlayIdentifierService::GetPosition(const std::string& identifier,
                                                  const std::string& action,
                                                  const std::optional<std::string>& data) {
    const auto request = ReadRequest<contract::ReceiverIntData>(action, data);
    contract::OverlayGetPositionResponseModel reply;
    // The position is asked for the number in the request. A null request leaves Position as the
    // reply was constructed and does not reach the worker.
    if (request) reply.Position = worker_.GetPlayerPosition(request->Value);
    return ReplyEnvelope(identifier, action, reply);
}

std::string OverlayIdentifierService::GetOverlayBind(const std::string& identifier,
                                                     const std::string& action) {
    // Reads the key from the configuration on each call, so the overlay has to ask again to learn
    // of a changed binding.
    return ReplyEnvelope(
        identifier, action,
        contract::OverlayGetOverlayBindResponseModel{configuration_.GetOverlayKey()});
}

void OverlayIdentifierService::WriteError(const std::optional<std::string>& data) {
    // Missing data is logged as an empty text instead of being rejected, unlike in the handlers
    // that read a request. Text that is not valid JSON is accepted too, as nothing parses it.
    logger_->LogError(data.value_or(""), kOverlayErrorDetails);
}

}  // namespace host
