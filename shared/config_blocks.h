#pragma once
// The settings that the store keeps, in four blocks of the file. Each block builds its items in
// the order below, each reading its value at once, and reloads them in that order.
#include <cstdint>
#include <optional>
#include <string>

#include "shared/config_item.h"

namespace shared {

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
