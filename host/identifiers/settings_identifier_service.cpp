/*
 * Turns one settings action from the page into calls on the configuration service and hands back
 * the reply envelope as JSON text. Execute picks a handler by the action's text; handlers without
 * request data wrap the service's answer directly, while the boolean setters share AnswerBoolean,
 * which reads the request, calls the setter or refuses, and builds the reply. For two settings
 * that shared step also sends a copy of the reply to a connected overlay. Nothing is cached here,
 * so what the page sees comes from the service at the time of the call.
 */
#include "host/identifiers/settings_identifier_service.h"

#include "contract/records/requests.h"
#include "contract/records/settings_replies.h"
#include "host/identifiers/identifier_messages.h"
#include "host/identifiers/setting_request.h"

namespace host {

// Both arguments are kept as references, so the configuration service and the pipe holder must
// outlive this object.
SettingsIdentifierService::SettingsIdentifierService(
    shared::IAppConfigurationService& configuration, CurrentIpcServer& overlayPipe)
    : configuration_(configuration), overlayPipe_(overlayPipe) {}

// The comparisons are exact, which is why the action has to come lower-cased: "setDarkMode" would
// match no line and give no reply.
std::optional<std::string> SettingsIdentifierService::Execute(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& data) {
    if (action == "initialize") return Initialize(identifier, action);
    if (action == "setmtaconfiguration") return SetMtaConfiguration(identifier, action);
    if (action == "sethudconfiguration") return SetHudConfiguration(identifier, action, data);
    if (action == "setclosetotray") return SetCloseToTray(identifier, action, data);
    if (action == "setdarkmode") return SetDarkMode(identifier, action, data);
    if (action == "setautorunoverlay") return SetAutorunOverlay(identifier, action, data);
    if (action == "setoptimizedfeatures") return SetOptimizedFeatures(identifier, action, data);
    if (action == "setoverlaykey") return SetOverlayKey(identifier, action);
    if (action == "setrouteadvisorkey") return SetRouteAdvisorKey(identifier, action);
    // Falls through to the empty result on purpose, as the page expects no answer. The cancel call
    // is made without first asking whether a capture is running.
    if (action == "deconstruct") configuration_.CancelKeyBinding();
    return std::nullopt;
}

// The eight values are fetched by separate calls, so they are not one snapshot: a setter running
// on another thread in between can show up in the later values only.
std::string SettingsIdentifierService::Initialize(const std::string& identifier,
                                                  const std::string& action) {
    contract::SettingsInitializeResponseModel reply;
    reply.IsMtaConfigured = configuration_.GetMtaConfiguration();
    reply.IsHudConfigured = configuration_.GetHudConfiguration();
    reply.IsCloseToTray = configuration_.GetCloseToTray();
    reply.IsDarkMode = configuration_.GetDarkMode();
    reply.IsAutorunOverlay = configuration_.GetAutorunOverlay();
    reply.IsOptimizedFeatures = configuration_.GetOptimizedFeatures();
    reply.OverlayBind = configuration_.GetOverlayKey();
    reply.RouteAdvisorBind = configuration_.GetRouteAdvisorKey();
    return ReplyEnvelope(identifier, action, reply);
}

// The request's Data is not passed in, so unlike the boolean setters there is nothing to parse and
// no refusal for a null request.
std::string SettingsIdentifierService::SetMtaConfiguration(const std::string& identifier,
                                                           const std::string& action) {
    return ReplyEnvelope(
        identifier, action,
        contract::SettingsSetMtaConfigurationResponseModel{configuration_.SetMtaConfiguration()});
}

std::string SettingsIdentifierService::SetHudConfiguration(const std::string& identifier,
                                                           const std::string& action,
                                                           const std::optional<std::string>& data) {
    // The setter and the getter must belong to the same setting. The getter runs only for a null
    // request, so a mismatched pair would go unnoticed until a refusal reported another setting's
    // value.
    return AnswerBoolean<contract::SettingsSetHudConfigurationResponseModel>(
        identifier, action, data, &shared::IAppConfigurationService::SetHudConfiguration,
        &shared::IAppConfigurationService::GetHudConfiguration);
}

std::string SettingsIdentifierService::SetCloseToTray(const std::string& identifier,
                                                      const std::string& action,
                                                      const std::optional<std::string>& data) {
    // The last parameter keeps its default of false, so the overlay is not told of this change.
    return AnswerBoolean<contract::SettingsSetCloseToTrayResponseModel>(
        identifier, action, data, &shared::IAppConfigurationService::SetCloseToTray,
        &shared::IAppConfigurationService::GetCloseToTray);
}

std::string SettingsIdentifierService::SetDarkMode(const std::string& identifier,
                                                   const std::string& action,
                                                   const std::optional<std::string>& data) {
    // The final true sends the same result to the overlay too, so that it learns of the change
    // along with the page.
    return AnswerBoolean<contract::SettingsSetDarkModeResponseModel>(
        identifier, action, data, &shared::IAppConfigurationService::SetDarkMode,
        &shared::IAppConfigurationService::GetDarkMode, true);
}

std::string SettingsIdentifierService::SetAutorunOverlay(const std::string& identifier,
                                                         const std::string& action,
                                                         const std::optional<std::string>& data) {
    return AnswerBoolean<contract::SettingsSetAutorunOverlayResponseModel>(
        identifier, action, data, &shared::IAppConfigurationService::SetAutorunOverlay,
        &shared::IAppConfigurationService::GetAutorunOverlay);
}

std::string SettingsIdentifierService::SetOptimizedFeatures(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& data) {
    // Forwarded to the overlay as well, like the dark mode.
    return AnswerBoolean<contract::SettingsSetOptimizedFeaturesResponseModel>(
        identifier, action, data, &shared::IAppConfigurationService::SetOptimizedFeatures,
        &shared::IAppConfigurationService::GetOptimizedFeatures, true);
}

// The reply needs the service's return value, so this call stays open until the capture ends. A
// "deconstruct" meant to cancel it has to arrive through another Execute call in the meantime.
std::string SettingsIdentifierService::SetOverlayKey(const std::string& identifier,
                                                     const std::string& action) {
    return ReplyEnvelope(identifier, action,
                         contract::SettingsBindKeyResponseModel{configuration_.SetOverlayKey()});
}

std::string SettingsIdentifierService::SetRouteAdvisorKey(const std::string& identifier,
                                                          const std::string& action) {
    return ReplyEnvelope(
        identifier, action,
        contract::SettingsBindKeyResponseModel{configuration_.SetRouteAdvisorKey()});
}

// The body lives in this source file, so the template can only be instantiated here. Reply must be
// constructible in braces from a BoolResultDTO and be known to contract::ToJson.
template <class Reply>
std::string SettingsIdentifierService::AnswerBoolean(const std::string& identifier,
                                                     const std::string& action,
                                                     const std::optional<std::string>& data,
                                                     BooleanSetter set, BooleanGetter stored,
                                                     bool forwardToOverlay) {
    // Reading comes before any change: when it throws, the setter has not run and neither the page
    // nor the overlay is sent anything from here.
    const auto request = ReadRequest<contract::ReceiverBoolData>(action, data);
    const contract::BoolResultDTO result = SetOrRefuse(configuration_, request, set, stored);
    // Serialised once, so the page and the overlay get the same text and their envelopes differ
    // only in the identifier.
    const std::string replyText = contract::ToJson(Reply{result});
    // Only a null request is held back from the overlay, since it changed nothing. The result
    // itself is not tested, so a setter's answer that reports failure is forwarded too.
    if (forwardToOverlay && request) {
        // The local shared pointer keeps the server alive during the send even if the holder lets
        // go of it meanwhile; null means there is no overlay to tell.
        if (const std::shared_ptr<IpcServer> server = overlayPipe_.Get()) {
            // Whether the overlay got it does not matter to the page.
            server->SendAsync(EnvelopeText("overlay", action, replyText));
        }
    }
    return EnvelopeText(identifier, action, replyText);
}

}  // namespace host
