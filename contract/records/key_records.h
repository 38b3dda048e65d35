#pragma once
// Key combination, named binding and the remembered route session: the records the settings
// store keeps as JSON inside its XML file and that page and overlay replies carry.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"

namespace contract {

// One key combination. Key is a DirectInput key code (1..255); 0 or less means no key.
struct KeyBind {
    bool IsAlt = false;
    bool IsCtrl = false;
    bool IsShift = false;
    int32_t Key = 0;                  // required in JSON
    std::optional<int32_t> MouseKey;  // required in JSON, may be null
};

// A named binding ("overlay", "routeAdvisor", "map", "zoom", "counter"; "NaN" for a refusal).
// Passed around by reference (std::shared_ptr); a copy is a different binding.
struct KeyEvent {
    std::optional<std::string> Action;  // required in JSON, may be null
    std::shared_ptr<KeyBind> Bind;      // required in JSON, may be null
};

// The activated route as remembered in the settings.
struct Session {
    std::optional<std::string> RouteName;
    std::optional<std::string> RouteHash;
    int32_t Laps = 0;
    int32_t Index = 0;
};

constexpr auto Describe(Type<KeyBind>) {
    return Record<KeyBind>("KeyBind", RecordKind::kRequiredMembers, Field("IsAlt", &KeyBind::IsAlt),
                           Field("IsCtrl", &KeyBind::IsCtrl), Field("IsShift", &KeyBind::IsShift),
                           Required("Key", &KeyBind::Key),
                           Required("MouseKey", &KeyBind::MouseKey));
}

constexpr auto Describe(Type<KeyEvent>) {
    return Record<KeyEvent>("KeyEvent", RecordKind::kRequiredMembers,
                            Required("Action", &KeyEvent::Action),
                            Required("Bind", &KeyEvent::Bind));
}

constexpr auto Describe(Type<Session>) {
    return Record<Session>("Session", RecordKind::kSetters, Field("RouteName", &Session::RouteName),
                           Field("RouteHash", &Session::RouteHash), Field("Laps", &Session::Laps),
                           Field("Index", &Session::Index));
}

}  // namespace contract
