/*
 * Replaces the configuration service with gMock methods, whose answers a test sets through ON_CALL
 * or EXPECT_CALL. Nothing is stored: a setter call does not change what the matching getter
 * returns, so a test that needs both must script both. Without an action, gMock returns default
 * values, such as false, 0 or an empty string.
 */
#pragma once
// A mock of the application-configuration service for tests of the services that call it.
#include <gmock/gmock.h>

#include "shared/services/iapp_configuration_service.h"

namespace test_support {

// Each method is marked override, so a signature that drifts from the interface stops compiling
// instead of leaving a call unmocked.
class MockAppConfigurationService : public shared::IAppConfigurationService {
public:
    MOCK_METHOD(bool, GetMtaConfiguration, (), (override));
    MOCK_METHOD(bool, GetHudConfiguration, (), (override));
    MOCK_METHOD(bool, GetCloseToTray, (), (override));
    MOCK_METHOD(bool, GetDarkMode, (), (override));
    MOCK_METHOD(bool, GetAutorunOverlay, (), (override));
    MOCK_METHOD(bool, GetOptimizedFeatures, (), (override));
    MOCK_METHOD(bool, GetIsRouteAdvisorVisible, (), (override));
    MOCK_METHOD(std::int32_t, GetServerId, (), (override));
    MOCK_METHOD(std::string, GetNickName, (), (override));
    MOCK_METHOD(std::string, GetCompany, (), (override));
    // Returns a null pointer until a test gives it an action, like the two key getters below.
    MOCK_METHOD(std::shared_ptr<contract::Session>, GetSession, (), (override));
    MOCK_METHOD(std::shared_ptr<contract::KeyEvent>, GetOverlayKey, (), (override));
    MOCK_METHOD(std::shared_ptr<contract::KeyEvent>, GetRouteAdvisorKey, (), (override));
    // Takes no value, unlike the setters below, so an expectation can check only that the call
    // happened.
    MOCK_METHOD(contract::BoolResultDTO, SetMtaConfiguration, (), (override));
    MOCK_METHOD(contract::BoolResultDTO, SetHudConfiguration, (bool), (override));
    MOCK_METHOD(contract::BoolResultDTO, SetCloseToTray, (bool), (override));
    MOCK_METHOD(contract::BoolResultDTO, SetDarkMode, (bool), (override));
    MOCK_METHOD(contract::BoolResultDTO, SetAutorunOverlay, (bool), (override));
    MOCK_METHOD(contract::BoolResultDTO, SetOptimizedFeatures, (bool), (override));
    MOCK_METHOD(std::shared_ptr<contract::KeyEvent>, SetOverlayKey, (), (override));
    MOCK_METHOD(std::shared_ptr<contract::KeyEvent>, SetRouteAdvisorKey, (), (override));
    MOCK_METHOD(contract::BoolResultDTO, SetIsRouteAdvisorVisible, (bool), (override));
    MOCK_METHOD(contract::IntResultDTO, SetServerId, (std::int32_t), (override));
    // An absent name and an empty one are different arguments to a matcher.
    MOCK_METHOD(contract::StringResultDTO, SetNickName, (const std::optional<std::string>&),
                (override));
    MOCK_METHOD(contract::StringResultDTO, SetCompany, (const std::optional<std::string>&),
                (override));
    // A plain expected pointer matches by address; comparing the session's content takes a matcher
    // such as Pointee.
    MOCK_METHOD(contract::SessionResultDTO, SetSession, (std::shared_ptr<contract::Session>),
                (override));
    MOCK_METHOD(void, CancelKeyBinding, (), (override));
};

}  // namespace test_support
