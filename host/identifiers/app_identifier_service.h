#pragma once
// The page's "app" actions: whether the game files are set up, checked afresh.
//
//   "initialize"  AppInitializeResponseModel  {IsMtaConfigured, IsHudConfigured}
#include <optional>
#include <string>

#include "shared/services/iapp_configuration_service.h"

namespace host {

class AppIdentifierService {
public:
    explicit AppIdentifierService(shared::IAppConfigurationService& configuration);

    // The reply envelope's JSON text, or nothing for an action it does not know. `identifier`
    // and `action` come lower-cased; `data` is not read by these actions.
    std::optional<std::string> Execute(const std::string& identifier, const std::string& action,
                                       const std::optional<std::string>& data);

    std::string Initialize(const std::string& identifier, const std::string& action);

private:
    shared::IAppConfigurationService& configuration_;
};

}  // namespace host
