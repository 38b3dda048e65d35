/*
 * Defines what the window's pages get back, each struct matched by a Describe overload that maps
 * JSON names to its members. The initialize replies are snapshots made of bare values, and most
 * setters answer with a BoolResultDTO under the name the snapshot uses for the plain bool. A page
 * therefore reads IsDarkMode directly after initialize but IsDarkMode.Value after a set. The two
 * key-binding actions break that pattern by returning the key itself. Renaming a setting means
 * changing the snapshot, the setter's reply and both descriptions together.
 */
#pragma once
// Replies of the layout, app and settings actions: value records written into the reply
// envelope's Data. A setter's reply holds its operation's result record, unchanged, as its only
// member. The login flow answers with the request record ReceiverIntData (requests.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"
#include "contract/json/value_equality.h"
#include "contract/records/key_records.h"
#include "contract/records/results.h"

namespace contract {

// "layout" / "build"
struct LayoutBuildResponseModel {
    // Null until the handler assigns it; the constant text is not supplied by the struct's
    // default.
    std::optional<std::string> Build;  // always "beta"
    bool IsDarkMode = false;
};

// "layout" / "initialize"
struct LayoutInitializeResponseModel {
    std::optional<std::string> State;  // the process watcher's state name
};

// "app" / "initialize"
struct AppInitializeResponseModel {
    // Both flags appear again, under the same names and as plain bools, in the settings snapshot,
    // so the two replies should be filled from the same source to agree.
    bool IsMtaConfigured = false;
    bool IsHudConfigured = false;
};

// "settings" / "initialize"
struct SettingsInitializeResponseModel {
    // Six bools in a row make building by position fragile: one value out of place still compiles
    // and shifts the meaning of the others. Assigning members by name avoids this.
    bool IsMtaConfigured = false;
    bool IsHudConfigured = false;
    bool IsCloseToTray = false;
    bool IsDarkMode = false;
    bool IsAutorunOverlay = false;
    bool IsOptimizedFeatures = false;
    // Both bindings are pointers of one type and start null, so a reader must handle a missing
    // key, and the compiler does not notice if the two are exchanged.
    std::shared_ptr<KeyEvent> OverlayBind;
    std::shared_ptr<KeyEvent> RouteAdvisorBind;
};

// "settings" / "setmtaconfiguration"
struct SettingsSetMtaConfigurationResponseModel {
    // The optional starts empty, so the handler must store the operation's result even when it
    // failed; otherwise the reply loses the flag, the value in force and the text. A failed
    // attempt to set true over a stored false is {false, false, text}.
    std::optional<BoolResultDTO> IsMtaConfigured;
};

// "settings" / "sethudconfiguration"
struct SettingsSetHudConfigurationResponseModel {
    std::optional<BoolResultDTO> IsHudConfigured;
};

// "settings" / "setclosetotray"
struct SettingsSetCloseToTrayResponseModel {
    std::optional<BoolResultDTO> IsCloseToTray;
};

// "settings" / "setdarkmode" (also sent to the overlay)
struct SettingsSetDarkModeResponseModel {
    // One record serves two receivers, so a change to its shape has to suit the overlay as well as
    // the page that asked.
    std::optional<BoolResultDTO> IsDarkMode;
};

// "settings" / "setautorunoverlay"
struct SettingsSetAutorunOverlayResponseModel {
    std::optional<BoolResultDTO> IsAutorunOverlay;
};

// "settings" / "setoptimizedfeatures" (also sent to the overlay)
struct SettingsSetOptimizedFeaturesResponseModel {
    std::optional<BoolResultDTO> IsOptimizedFeatures;
};

// "settings" / "setoverlaykey" and "setrouteadvisorkey"
struct SettingsBindKeyResponseModel {
    // Carries no success flag and no message, unlike the other setters' replies, and does not say
    // which of the two keys was bound; that must come from the action. The type is qualified
    // because the member has the same name.
    std::shared_ptr<contract::KeyEvent> KeyEvent;  // the binding the capture returned
};

constexpr auto Describe(Type<LayoutBuildResponseModel>) {
    return Record<LayoutBuildResponseModel>(
        "LayoutBuildResponseModel", RecordKind::kValueRecord,
        Field("Build", &LayoutBuildResponseModel::Build),
        Field("IsDarkMode", &LayoutBuildResponseModel::IsDarkMode));
}

constexpr auto Describe(Type<LayoutInitializeResponseModel>) {
    return Record<LayoutInitializeResponseModel>(
        "LayoutInitializeResponseModel", RecordKind::kValueRecord,
        Field("State", &LayoutInitializeResponseModel::State));
}

constexpr auto Describe(Type<AppInitializeResponseModel>) {
    return Record<AppInitializeResponseModel>(
        "AppInitializeResponseModel", RecordKind::kValueRecord,
        Field("IsMtaConfigured", &AppInitializeResponseModel::IsMtaConfigured),
        Field("IsHudConfigured", &AppInitializeResponseModel::IsHudConfigured));
}

// The list repeats the struct's members by hand. A new setting needs a line here too, or it stays
// out of the description without a compile error, and each string must match the name the reader
// looks up, since nothing checks it against the member.
constexpr auto Describe(Type<SettingsInitializeResponseModel>) {
    return Record<SettingsInitializeResponseModel>(
        "SettingsInitializeResponseModel", RecordKind::kValueRecord,
        Field("IsMtaConfigured", &SettingsInitializeResponseModel::IsMtaConfigured),
        Field("IsHudConfigured", &SettingsInitializeResponseModel::IsHudConfigured),
        Field("IsCloseToTray", &SettingsInitializeResponseModel::IsCloseToTray),
        Field("IsDarkMode", &SettingsInitializeResponseModel::IsDarkMode),
        Field("IsAutorunOverlay", &SettingsInitializeResponseModel::IsAutorunOverlay),
        Field("IsOptimizedFeatures", &SettingsInitializeResponseModel::IsOptimizedFeatures),
        Field("OverlayBind", &SettingsInitializeResponseModel::OverlayBind),
        Field("RouteAdvisorBind", &SettingsInitializeResponseModel::RouteAdvisorBind));
}

constexpr auto Describe(Type<SettingsSetMtaConfigurationResponseModel>) {
    return Record<SettingsSetMtaConfigurationResponseModel>(
        "SettingsSetMtaConfigurationResponseModel", RecordKind::kValueRecord,
        Field("IsMtaConfigured", &SettingsSetMtaConfigurationResponseModel::IsMtaConfigured));
}

constexpr auto Describe(Type<SettingsSetHudConfigurationResponseModel>) {
    return Record<SettingsSetHudConfigurationResponseModel>(
        "SettingsSetHudConfigurationResponseModel", RecordKind::kValueRecord,
        Field("IsHudConfigured", &SettingsSetHudConfigurationResponseModel::IsHudConfigured));
}

constexpr auto Describe(Type<SettingsSetCloseToTrayResponseModel>) {
    return Record<SettingsSetCloseToTrayResponseModel>(
        "SettingsSetCloseToTrayResponseModel", RecordKind::kValueRecord,
        Field("IsCloseToTray", &SettingsSetCloseToTrayResponseModel::IsCloseToTray));
}

constexpr auto Describe(Type<SettingsSetDarkModeResponseModel>) {
    return Record<SettingsSetDarkModeResponseModel>(
        "SettingsSetDarkModeResponseModel", RecordKind::kValueRecord,
        Field("IsDarkMode", &SettingsSetDarkModeResponseModel::IsDarkMode));
}

constexpr auto Describe(Type<SettingsSetAutorunOverlayResponseModel>) {
    return Record<SettingsSetAutorunOverlayResponseModel>(
        "SettingsSetAutorunOverlayResponseModel", RecordKind::kValueRecord,
        Field("IsAutorunOverlay", &SettingsSetAutorunOverlayResponseModel::IsAutorunOverlay));
}

// The string names the outer object only; IsSuccess, Value and Message come from BoolResultDTO's
// own Describe in results.h, so a change there reaches all the bool setters.
constexpr auto Describe(Type<SettingsSetOptimizedFeaturesResponseModel>) {
    return Record<SettingsSetOptimizedFeaturesResponseModel>(
        "SettingsSetOptimizedFeaturesResponseModel", RecordKind::kValueRecord,
        Field("IsOptimizedFeatures",
              &SettingsSetOptimizedFeaturesResponseModel::IsOptimizedFeatures));
}

// KeyEvent is both the JSON name and the member here, while the snapshot has the same kind of
// value under OverlayBind and RouteAdvisorBind, so a reader must map the reply to the right one.
constexpr auto Describe(Type<SettingsBindKeyResponseModel>) {
    return Record<SettingsBindKeyResponseModel>(
        "SettingsBindKeyResponseModel", RecordKind::kValueRecord,
        Field("KeyEvent", &SettingsBindKeyResponseModel::KeyEvent));
}

}  // namespace contract
