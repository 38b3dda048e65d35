/*
 * Answers reads straight from the settings store and passes game-file requests on to game_. Simple
 * setters run through the Store template, which writes one item and then builds the reply from the
 * matching getter, so the reply shows what the store holds rather than what was asked for. Key
 * captures take another path: CaptureKey opens the input devices, hands them to the shared key
 * binder and waits for its result, while CancelKeyBinding acts on that same binder from outside
 * the wait.
 */
#include "host/messages/app_configuration_service.h"

#include <exception>
#include <typeinfo>
#include <utility>

namespace host {
namespace {

constexpr const char* kOk = "Ok";
constexpr const char* kOverlayBinding = "overlay";
constexpr const char* kRouteAdvisorBinding = "routeAdvisor";

}  // namespace

// The settings and the binder are held by reference and must outlive this service. game_ is built
// from *logger_, which works because logger_ is declared before it and so is already set; the
// logger parameter has been moved from by then. The logger must not be null.
AppConfigurationService::AppConfigurationService(
    std::shared_ptr<shared::ILogger<AppConfigurationService>> logger, shared::AppConfig& config,
    shared::KeyBinder& keyBinder, KeyCaptureDevices keyCapture,
    GameConfiguration::Dependencies game)
    : logger_(std::move(logger)),
      config_(config),
      keyBinder_(keyBinder),
      keyCapture_(std::move(keyCapture)),
      game_(*logger_, std::move(game)) {}

bool AppConfigurationService::GetMtaConfiguration() {
    return game_.GetMtaConfiguration();
}

bool AppConfigurationService::GetHudConfiguration() {
    return game_.GetHudConfiguration();
}

bool AppConfigurationService::GetCloseToTray() {
    return config_.Windows.CloseToTray.Value();
}

bool AppConfigurationService::GetDarkMode() {
    return config_.Windows.DarkMode.Value();
}

bool AppConfigurationService::GetAutorunOverlay() {
    return config_.Windows.AutorunOverlay.Value();
}

bool AppConfigurationService::GetOptimizedFeatures() {
    return config_.Windows.OptimizedFeatures.Value();
}

bool AppConfigurationService::GetIsRouteAdvisorVisible() {
    return config_.States.IsRouteAdviserVisible.Value();
}

std::int32_t AppConfigurationService::GetServerId() {
    return config_.States.ServerId.Value();
}

std::string AppConfigurationService::GetNickName() {
    // A missing name and an empty one look the same to the caller; the store itself keeps them
    // apart.
    return config_.States.NickName.Value().value_or("");
}

std::string AppConfigurationService::GetCompany() {
    return config_.States.Company.Value().value_or("");
}

std::shared_ptr<contract::Session> AppConfigurationService::GetSession() {
    return config_.States.Session.Value();
}

std::shared_ptr<contract::KeyEvent> AppConfigurationService::GetOverlayKey() {
    return config_.Binds.Overlay.Value();
}

std::shared_ptr<contract::KeyEvent> AppConfigurationService::GetRouteAdvisorKey() {
    return config_.Binds.RouteAdvisor.Value();
}

contract::BoolResultDTO AppConfigurationService::SetMtaConfiguration() {
    return game_.SetMtaConfiguration();
}

contract::BoolResultDTO AppConfigurationService::SetHudConfiguration(bool install) {
    return game_.SetHudConfiguration(install);
}

// Result is named by the caller, and the other types are deduced. The value arrives by copy and is
// moved into the item, so it must not be used after SetValue; read() supplies the reply's value
// instead. Both the write and the read back lie inside the try, so a failure of either is logged
// and answered as a failed result.
template <class Result, class Item, class Value, class Read>
Result AppConfigurationService::Store(Item& item, Value value, Read read) {
    try {
        item.SetValue(std::move(value));
        return Result{true, read(), kOk};
    } catch (const std::exception& error) {
        // A C++ error carries no stack trace; its type stands in for it.
        logger_->LogError(error.what(), typeid(error).name());
        // Reads again after the failure: if CloseToTray is false and storing true throws before
        // the item changes, the reply is {false, false, message}.
        return Result{false, read(), error.what()};
    }
}

contract::BoolResultDTO AppConfigurationService::SetCloseToTray(bool value) {
    return Store<contract::BoolResultDTO>(config_.Windows.CloseToTray, value,
                                          [this] { return GetCloseToTray(); });
}

contract::BoolResultDTO AppConfigurationService::SetDarkMode(bool value) {
    return Store<contract::BoolResultDTO>(config_.Windows.DarkMode, value,
                                          [this] { return GetDarkMode(); });
}

contract::BoolResultDTO AppConfigurationService::SetAutorunOverlay(bool value) {
    return Store<contract::BoolResultDTO>(config_.Windows.AutorunOverlay, value,
                                          [this] { return GetAutorunOverlay(); });
}

contract::BoolResultDTO AppConfigurationService::SetOptimizedFeatures(bool value) {
    return Store<contract::BoolResultDTO>(config_.Windows.OptimizedFeatures, value,
                                          [this] { return GetOptimizedFeatures(); });
}

contract::BoolResultDTO AppConfigurationService::SetIsRouteAdvisorVisible(bool value) {
    return Store<contract::BoolResultDTO>(config_.States.IsRouteAdviserVisible, value,
                                          [this] { return GetIsRouteAdvisorVisible(); });
}

contract::IntResultDTO AppConfigurationService::SetServerId(std::int32_t value) {
    return Store<contract::IntResultDTO>(config_.States.ServerId, value,
                                         [this] { return GetServerId(); });
}

contract::StringResultDTO AppConfigurationService::SetNickName(
    const std::optional<std::string>& value) {
    // Value is deduced as an optional, so an absent name is stored as absent, yet the reply
    // carries "" because GetNickName maps it so.
    return Store<contract::StringResultDTO>(config_.States.NickName, value,
                                            [this] { return GetNickName(); });
}

contract::StringResultDTO AppConfigurationService::SetCompany(
    const std::optional<std::string>& value) {
    return Store<contract::StringResultDTO>(config_.States.Company, value,
                                            [this] { return GetCompany(); });
}

contract::SessionResultDTO AppConfigurationService::SetSession(
    std::shared_ptr<contract::Session> value) {
    // The caller's pointer is moved into the store, and the reply holds the one GetSession reads
    // back.
    return Store<contract::SessionResultDTO>(config_.States.Session, std::move(value),
                                             [this] { return GetSession(); });
}

std::shared_ptr<contract::KeyEvent> AppConfigurationService::SetOverlayKey() {
    return CaptureKey(kOverlayBinding);
}

std::shared_ptr<contract::KeyEvent> AppConfigurationService::SetRouteAdvisorKey() {
    return CaptureKey(kRouteAdvisorBinding);
}

// Opens both devices and asks for the main window before the binding starts, so a failure there
// leaves the binder untouched. Ownership of the devices passes on with the moves. The final get()
// blocks this thread until the binding has a result, so a cancel has to come from another thread.
std::shared_ptr<contract::KeyEvent> AppConfigurationService::CaptureKey(const std::string& action) {
    std::shared_ptr<platform::IKeyboardDevice> keyboard = keyCapture_.openKeyboard();
    std::shared_ptr<platform::IMouseDevice> mouse = keyCapture_.openMouse();
    const platform::WindowId mainWindow = keyCapture_.mainWindow();
    return keyBinder_.RunBinding(action, mainWindow, std::move(keyboard), std::move(mouse)).get();
}

void AppConfigurationService::CancelKeyBinding() {
    // Clears the binder's current action as well as the binding flag. The flag is a static member
    // of KeyWorkerAbstract, so the change is seen by everything that reads it, not just by one
    // capture.
    keyBinder_.SetCurrentAction(std::nullopt);
    shared::KeyWorkerAbstract::IsBinding = false;
}

}  // namespace host
