#pragma once
// The settings that the store keeps, in four blocks of the file. Each block builds its items in
// the order below, each reading its value at once, and reloads them in that order.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/json/json_record.h"
#include "contract/records/key_records.h"
#include "shared/settings/config_item.h"

namespace shared {

using KeyEventItem = ConfigItem<std::shared_ptr<contract::KeyEvent>>;

// "/root/binds": the key bindings, one element `bind` each. A binding's default is named after
// its key, with the combination below and no mouse button.
class ConfigBindBlock {
public:
    static constexpr const char* kPath = "/root/binds";
    ConfigBindBlock(const ConfigReaderAbstract& reader, ConfigWriterAbstract& writer);
    void Reload();

    KeyEventItem Overlay;       // "overlay": Alt + slash (53)
    KeyEventItem RouteAdvisor;  // "routeAdvisor": Alt + N (49)
    KeyEventItem Map;           // "map": comma (51)
    KeyEventItem Zoom;          // "zoom": period (52)
    KeyEventItem Counter;       // "counter": Alt + C (46)
};

// "/root/windows": the main window and the overlay's options.
class ConfigWindowsBlock {
public:
    static constexpr const char* kPath = "/root/windows";
    ConfigWindowsBlock(const ConfigReaderAbstract& reader, ConfigWriterAbstract& writer);
    void Reload();

    ConfigItem<std::optional<std::string>> Region;  // "ru", empty, or absent before any lookup
    ConfigItem<bool> CloseToTray;
    ConfigItem<bool> DarkMode;
    ConfigItem<bool> AutorunOverlay;
    ConfigItem<bool> OptimizedFeatures;
    ConfigItem<bool> OptimizedMatcher;
    ConfigItem<bool> DynamicOverlayMap;
};

// "/root/states": what the overlay shows and remembers.
class ConfigStatesBlock {
public:
    static constexpr const char* kPath = "/root/states";
    ConfigStatesBlock(const ConfigReaderAbstract& reader, ConfigWriterAbstract& writer);
    void Reload();

    ConfigItem<bool> IsRouteAdviserVisible;
    ConfigItem<std::int32_t> ServerId;
    ConfigItem<std::optional<std::string>> NickName;
    ConfigItem<std::optional<std::string>> Company;
    // Stored as its JSON text exactly as written (never lower-cased); may be set to no session.
    ConfigItem<std::shared_ptr<contract::Session>> Session;
    // The key of the route hash the overlay checks, as text; its UTF-8 bytes are the key.
    ConfigItem<std::optional<std::string>> RouteHashKey;

    // The route-hash key's bytes; the default's while no key or an empty one is stored.
    contract::Bytes RouteHashKeyBytes() const;
};

// "/root/audio": kept for the file's sake; nothing uses them yet.
class ConfigAudioBlock {
public:
    static constexpr const char* kPath = "/root/audio";
    ConfigAudioBlock(const ConfigReaderAbstract& reader, ConfigWriterAbstract& writer);
    void Reload();

    ConfigItem<bool> Enabled;
    ConfigItem<float> Volume;
    ConfigItem<float> VirtualVolume;
};

}  // namespace shared
