#pragma once
// The application-configuration service: the settings store's values for the page, the overlay
// and the route worker, each change answered with a result record; the interactive capture of
// the bindings "overlay" and "routeAdvisor"; and the game files (game_configuration.h).
//
// Setters write the settings file on the calling thread and never throw: a failure is logged
// (its message, under this service's category) and answered as {false, the value still stored,
// the failure's message}. The key captures block until the user has pressed a combination or
// Escape, or the capture is cancelled, and pass their failures on.
#include <functional>
#include <memory>
#include <string_view>

#include "host/game/game_configuration.h"
#include "platform/desktop/input_devices.h"
#include "shared/keys/key_binder.h"
#include "shared/services/iapp_configuration_service.h"
#include "shared/services/ilogger.h"
#include "shared/settings/app_config.h"

namespace host {

class AppConfigurationService final : public shared::IAppConfigurationService {
public:
    static constexpr std::string_view kLogCategory =
        "Vorlix_Lumo_WinUI.Services.AppConfigurationService";

    // What a key capture needs besides the binder: the keyboard and the mouse, opened afresh
    // for every capture, and the main window, in front of which the capture listens.
    struct KeyCaptureDevices {
        std::function<std::shared_ptr<platform::IKeyboardDevice>()> openKeyboard;
        std::function<std::shared_ptr<platform::IMouseDevice>()> openMouse;
        std::function<platform::WindowId()> mainWindow;
    };

    AppConfigurationService(std::shared_ptr<shared::ILogger<AppConfigurationService>> logger,
                            shared::AppConfig& config, shared::KeyBinder& keyBinder,
                            KeyCaptureDevices keyCapture, GameConfiguration::Dependencies game);

    bool GetMtaConfiguration() override;
    bool GetHudConfiguration() override;
    bool GetCloseToTray() override;
    bool GetDarkMode() override;
    bool GetAutorunOverlay() override;
    bool GetOptimizedFeatures() override;
    bool GetIsRouteAdvisorVisible() override;
    std::int32_t GetServerId() override;
    std::string GetNickName() override;
    std::string GetCompany() override;
    std::shared_ptr<contract::Session> GetSession() override;
    std::shared_ptr<contract::KeyEvent> GetOverlayKey() override;
    std::shared_ptr<contract::KeyEvent> GetRouteAdvisorKey() override;
    contract::BoolResultDTO SetMtaConfiguration() override;
    contract::BoolResultDTO SetHudConfiguration(bool install) override;
    contract::BoolResultDTO SetCloseToTray(bool value) override;
    contract::BoolResultDTO SetDarkMode(bool value) override;
    contract::BoolResultDTO SetAutorunOverlay(bool value) override;
    contract::BoolResultDTO SetOptimizedFeatures(bool value) override;
    std::shared_ptr<contract::KeyEvent> SetOverlayKey() override;
    std::shared_ptr<contract::KeyEvent> SetRouteAdvisorKey() override;
    contract::BoolResultDTO SetIsRouteAdvisorVisible(bool value) override;
    contract::IntResultDTO SetServerId(std::int32_t value) override;
    contract::StringResultDTO SetNickName(const std::optional<std::string>& value) override;
    contract::StringResultDTO SetCompany(const std::optional<std::string>& value) override;
    contract::SessionResultDTO SetSession(std::shared_ptr<contract::Session> value) override;
    void CancelKeyBinding() override;

private:
    // Stores `value` in `item` and answers {true, read(), "Ok"}, or logs the failure and answers
    // {false, read(), its message}.
    template <class Result, class Item, class Value, class Read>
    Result Store(Item& item, Value value, Read read);

    std::shared_ptr<contract::KeyEvent> CaptureKey(const std::string& action);

    std::shared_ptr<shared::ILogger<AppConfigurationService>> logger_;
    shared::AppConfig& config_;
    shared::KeyBinder& keyBinder_;
    KeyCaptureDevices keyCapture_;
    GameConfiguration game_;
};

}  // namespace host
