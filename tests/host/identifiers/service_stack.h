#pragma once
// The message receiver with everything behind it, as the application builds it: a real
// settings store in a temporary folder, the real application-configuration service and key
// binder (over fake input devices), the real main controller over a fake watcher, and mocks of
// the route editor, the route worker and the login flow. Tests speak to it in envelope texts.
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/following/iroute_worker.h"
#include "engine/routes/iroute_editor_service.h"
#include "host/identifiers/app_identifier_service.h"
#include "host/identifiers/editor_identifier_service.h"
#include "host/identifiers/layout_identifier_service.h"
#include "host/identifiers/login_identifier_service.h"
#include "host/identifiers/overlay_identifier_service.h"
#include "host/identifiers/settings_identifier_service.h"
#include "host/logging/logger.h"
#include "host/login/iauthorization_flow_service.h"
#include "host/messages/app_configuration_service.h"
#include "host/messages/message_receiver_service.h"
#include "host/overlay/current_ipc_server.h"
#include "host/window/main_controller.h"
#include "shared/keys/key_binder.h"
#include "shared/settings/app_config.h"
#include "shared/watcher/iprocess_watcher.h"
#include "tests/host/logging/log_lines.h"
#include "tests/shared/keys/fake_input_devices.h"
#include "tests/support/temp_directory.h"

namespace host_test {

class MockRouteEditor : public engine::IRouteEditorService {
public:
    MOCK_METHOD(void, OpenRouteFolder, (), (override));
    MOCK_METHOD(std::vector<std::string>, GetRoutes, (), (override));
    MOCK_METHOD(contract::RouteResultDTO, NewRoute, (), (override));
    MOCK_METHOD(contract::RouteResultDTO, GetRoute, (const std::optional<std::string>&),
                (override));
    MOCK_METHOD(bool, SaveRoute, (const std::shared_ptr<contract::Route>&), (override));
    MOCK_METHOD(std::optional<contract::Position>, CalculatePoint, (float, float), (override));
    MOCK_METHOD(std::vector<contract::Position>, CalculatePath,
                (const contract::Position&, const std::optional<contract::Position>&,
                 const std::optional<contract::Position>&),
                (override));
    MOCK_METHOD(std::vector<std::shared_ptr<contract::Path>>, CalculateRoute,
                (const std::shared_ptr<contract::Route>&), (override));
};

class MockRouteWorker : public engine::IRouteWorker {
public:
    MOCK_METHOD(std::shared_ptr<contract::PlayerPos>, GetPlayerPosition, (std::int32_t),
                (override));
    MOCK_METHOD(void, Reset, (), (override));
    MOCK_METHOD(contract::RouteActivateResultDTO, SetRoute,
                (const std::optional<std::string>&, std::int32_t, std::int32_t), (override));
};

class MockAuthorizationFlow : public host::IAuthorizationFlowService {
public:
    MOCK_METHOD(std::int32_t, StartFlow, (platform::IWebView&), (override));
};

// A watcher that finds a game already running when it starts.
class FakeWatcher final : public shared::IProcessWatcher {
public:
    void StartWatcher() override {
        ++starts;
        state = shared::ProcessState::AlreadyRunning;
    }
    shared::ProcessState State() const override { return state; }
    platform::WindowId WindowHandle() const override { return 0; }

    std::atomic<int> starts{0};
    std::atomic<shared::ProcessState> state{shared::ProcessState::UnExists};
};

// The main window's id as the key captures see it.
inline constexpr platform::WindowId kMainWindow = 0x2a00001;

struct ServiceStack {
    // `apiBaseUrl` is the companion service's API host for the HUD check.
    explicit ServiceStack(std::string apiBaseUrl = "http://127.0.0.1:9",
                          host::Culture culture = host::Culture("en_US.UTF-8"));

    std::optional<std::string> Send(std::string_view message) {
        return receiver.ExecuteMessage(message);
    }

    test_support::TempDirectory folder{"lumo-services"};
    // The game's install folder the configuration service finds; none unless a test sets it.
    std::optional<std::string> installFolder;
    shared::AppConfig config;
    test_support::FakeInputDevices devices;
    shared::KeyBinder keyBinder;
    std::shared_ptr<host::Logger<host::AppConfigurationService>> configurationLog;
    host::AppConfigurationService configuration;
    FakeWatcher watcher;
    host::MainController mainController;
    testing::NiceMock<MockRouteEditor> editor;
    testing::NiceMock<MockRouteWorker> worker;
    testing::NiceMock<MockAuthorizationFlow> flow;
    platform::IWebView* mainWebView = nullptr;
    host::CurrentIpcServer overlayPipe;
    std::shared_ptr<host::Logger<host::OverlayIdentifierService>> overlayLog;

    host::LayoutIdentifierService layoutService;
    host::AppIdentifierService appService;
    host::SettingsIdentifierService settingsService;
    host::EditorIdentifierService editorService;
    host::OverlayIdentifierService overlayService;
    host::LoginIdentifierService loginService;
    host::MessageReceiverService receiver;
};

// The envelope as the page writes it: Data holds the payload's JSON text as a JSON string, or
// is left out when `data` is none.
std::string Request(std::string_view identifier, std::string_view action,
                    std::optional<std::string_view> data);

// The reply envelope the system writes: the payload's quotation marks escaped as \u0022.
std::string Reply(std::string_view identifier, std::string_view action, std::string_view payload);

}  // namespace host_test
