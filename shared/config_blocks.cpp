/*
 * Ties the settings of three blocks to their element names and default values. A block hands its
 * path, the reader and the writer to its items; ConfigReader joins path and name into, say,
 * "/root/windows/region". Reload goes through the items one after another, so an exception from
 * one leaves the later ones not reloaded.
 */
#include "shared/config_blocks.h"

namespace shared {

// Region defaults to nullopt rather than "", so a missing element can be told from an empty one.
ConfigWindowsBlock::ConfigWindowsBlock(const ConfigReaderAbstract& reader,
                                       ConfigWriterAbstract& writer)
    : Region(kPath, "region", reader, writer, std::nullopt),
      CloseToTray(kPath, "closeToTray", reader, writer, true),
      DarkMode(kPath, "darkMode", reader, writer, false),
      AutorunOverlay(kPath, "autorunOverlay", reader, writer, true),
      OptimizedFeatures(kPath, "optimizedFeatures", reader, writer, false),
      OptimizedMatcher(kPath, "optimizedMatcher", reader, writer, false),
      DynamicOverlayMap(kPath, "dynamicOverlayMap", reader, writer, true) {}

void ConfigWindowsBlock::Reload() {
    Region.Reload();
    CloseToTray.Reload();
    DarkMode.Reload();
    AutorunOverlay.Reload();
    OptimizedFeatures.Reload();
    OptimizedMatcher.Reload();
    DynamicOverlayMap.Reload();
}

// NickName and Company default to an empty string, so a missing element and an empty one read the
// same.
ConfigStatesBlock::ConfigStatesBlock(const ConfigReaderAbstract& reader,
                                     ConfigWriterAbstract& writer)
    : IsRouteAdviserVisible(kPath, "isRouteAdviserVisible", reader, writer, true),
      ServerId(kPath, "serverId", reader, writer, 1),
      NickName(kPath, "nickName", reader, writer, std::string()),
      Company(kPath, "company", reader, writer, std::string()) {}

void ConfigStatesBlock::Reload() {
    IsRouteAdviserVisible.Reload();
    ServerId.Reload();
    NickName.Reload();
    Company.Reload();
}

ConfigAudioBlock::ConfigAudioBlock(const ConfigReaderAbstract& reader, ConfigWriterAbstract& writer)
    : Enabled(kPath, "enabled", reader, writer, false),
      Volume(kPath, "volume", reader, writer, 0.5f),
      VirtualVolume(kPath, "virtualVolume", reader, writer, 0.5f) {}

void ConfigAudioBlock::Reload() {
    Enabled.Reload();
    Volume.Reload();
    VirtualVolume.Reload();
}

}  // namespace shared
