/*
 * Tells the page whether the two parts of the game setup are in place, by asking the configuration
 * service and wrapping both answers in one reply envelope. Execute recognises a single action and
 * returns nothing for others.
 */
#include "host/identifiers/app_identifier_service.h"

#include "contract/records/settings_replies.h"
#include "host/identifiers/identifier_messages.h"

namespace host {

AppIdentifierService::AppIdentifierService(shared::IAppConfigurationService& configuration)
    : configuration_(configuration) {}

std::optional<std::string> AppIdentifierService::Execute(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& /*data*/) {
    if (action == "initialize") return Initialize(identifier, action);
    return std::nullopt;
}

std::string AppIdentifierService::Initialize(const std::string& identifier,
                                             const std::string& action) {
    contract::AppInitializeResponseModel reply;
    // Neither flag is kept in this class, so a page that asks again gets whatever the
    // configuration reports at that moment.
    reply.IsMtaConfigured = configuration_.GetMtaConfiguration();
    reply.IsHudConfigured = configuration_.GetHudConfiguration();
    return ReplyEnvelope(identifier, action, reply);
}

}  // namespace host
