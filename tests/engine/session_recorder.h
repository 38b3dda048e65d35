#pragma once
// The application-configuration service as route activation uses it: every session it is
// asked to store is kept; what it answers does not matter to the caller.
#include <memory>
#include <vector>

#include "tests/support/mock_app_configuration_service.h"

namespace engine::testing {

class SessionRecorder {
public:
    SessionRecorder() {
        ON_CALL(*service, SetSession)
            .WillByDefault([this](std::shared_ptr<contract::Session> session) {
                sessions.push_back(session);
                return contract::SessionResultDTO{false, nullptr, "Stored nothing"};
            });
    }
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    std::shared_ptr<::testing::NiceMock<test_support::MockAppConfigurationService>> service =
        std::make_shared<::testing::NiceMock<test_support::MockAppConfigurationService>>();
    std::vector<std::shared_ptr<contract::Session>> sessions;
};

}  // namespace engine::testing
