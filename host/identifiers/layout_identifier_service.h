#pragma once
// The page's "layout" actions: the build and theme the page starts with, and the game's state,
// which starts the game-process watcher the first time it is asked for.
//
//   "build"       LayoutBuildResponseModel       {Build "beta", IsDarkMode}
//   "initialize"  LayoutInitializeResponseModel  {State: the watcher state's name}
#include <optional>
#include <string>

#include "host/window/imain_controller.h"
#include "shared/services/iapp_configuration_service.h"

namespace host {

class LayoutIdentifierService {
public:
    LayoutIdentifierService(IMainController& mainController,
                            shared::IAppConfigurationService& configuration);

    // The reply envelope's JSON text, or nothing for an action it does not know. `identifier`
    // and `action` come lower-cased; `data` is not read by these actions.
    std::optional<std::string> Execute(const std::string& identifier, const std::string& action,
                                       const std::optional<std::string>& data);

    std::string Build(const std::string& identifier, const std::string& action);
    std::string Initialize(const std::string& identifier, const std::string& action);

private:
    IMainController& mainController_;
    shared::IAppConfigurationService& configuration_;
};

}  // namespace host
