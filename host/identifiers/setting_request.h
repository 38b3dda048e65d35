#pragma once
// A setter action of the application-configuration service, once its request record is read.
#include <memory>

#include "host/identifiers/identifier_messages.h"
#include "shared/services/iapp_configuration_service.h"

namespace host {

// The setter's result for the request's Value; for a request whose Data was the JSON literal
// null (`request` null) the setter is not called and the answer is {false, the value stored now,
// "Wrong values"}.
template <class Request, class Result, class Argument, class Stored>
Result SetOrRefuse(shared::IAppConfigurationService& configuration,
                   const std::shared_ptr<Request>& request,
                   Result (shared::IAppConfigurationService::*set)(Argument),
                   Stored (shared::IAppConfigurationService::*stored)()) {
    if (!request) return Result{false, (configuration.*stored)(), kWrongValues};
    return (configuration.*set)(request->Value);
}

}  // namespace host
