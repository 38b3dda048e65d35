/*
 * Gives the page its start-up facts: a build label with the theme, and the state of the game
 * process. Execute chooses between the two by action name. Build only reads the configuration,
 * while Initialize goes through the main controller and can have a lasting effect there.
 */
#include "host/identifiers/layout_identifier_service.h"

#include "contract/records/settings_replies.h"
#include "host/identifiers/identifier_messages.h"
#include "shared/watcher/process_state.h"

namespace host {

LayoutIdentifierService::LayoutIdentifierService(IMainController& mainController,
                                                 shared::IAppConfigurationService& configuration)
    : mainController_(mainController), configuration_(configuration) {}

std::optional<std::string> LayoutIdentifierService::Execute(
    const std::string& identifier, const std::string& action,
    const std::optional<std::string>& /*data*/) {
    if (action == "build") return Build(identifier, action);
    if (action == "initialize") return Initialize(identifier, action);
    return std::nullopt;
}

std::string LayoutIdentifierService::Build(const std::string& identifier,
                                           const std::string& action) {
    return ReplyEnvelope(identifier, action,
                         contract::LayoutBuildResponseModel{"beta", configuration_.GetDarkMode()});
}

std::string LayoutIdentifierService::Initialize(const std::string& identifier,
                                                const std::string& action) {
    // Activate is more than a query, since the first call starts the watcher. The cast checks no
    // range, so the controller's values must agree with ProcessState for the right name to be
    // sent.
    const auto state = static_cast<shared::ProcessState>(mainController_.Activate());
    return ReplyEnvelope(identifier, action,
                         contract::LayoutInitializeResponseModel{shared::ProcessStateName(state)});
}

}  // namespace host
