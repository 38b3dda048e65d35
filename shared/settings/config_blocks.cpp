/*
 * Gives each setting its element name, its default and the reader and writer it goes through.
 * Building a block already reads all its items, so the document must be loaded first, and a stored
 * text that does not convert throws out of the constructor. A default is not written: an absent
 * element stays absent until its item is set. The items keep references, so the reader and writer
 * must outlive the blocks.
 */
#include "shared/settings/config_blocks.h"

namespace shared {
namespace {

// An item holds this one object as its default and, while no binding is stored, as its current
// value too, so callers must set a new KeyEvent instead of changing the one Value() returned.
std::shared_ptr<contract::KeyEvent> DefaultBinding(const char* action, bool alt, int key) {
    auto bind = std::make_shared<contract::KeyBind>();
    bind->IsAlt = alt;
    bind->Key = key;
    auto keyEvent = std::make_shared<contract::KeyEvent>();
    keyEvent->Action = action;
    keyEvent->Bind = std::move(bind);
    return keyEvent;
}

}  // namespace

ConfigBindBlock::ConfigBindBlock(const ConfigReaderAbstract& reader, ConfigWriterAbstract& writer)
    : Overlay(kPath, "overlay", reader, writer, DefaultBinding("overlay", true, 53)),
      RouteAdvisor(kPath, "routeAdvisor", reader, writer, DefaultBinding("routeAdvisor", true, 49)),
      Map(kPath, "map", reader, writer, DefaultBinding("map", false, 51)),
      Zoom(kPath, "zoom", reader, writer, DefaultBinding("zoom", false, 52)),
      Counter(kPath, "counter", reader, writer, DefaultBinding("counter", true, 46)) {}

// An item that throws ends the sequence: those before it hold fresh values, while it and the later
// ones keep their old ones.
void ConfigBindBlock::Reload() {
    Overlay.Reload();
    RouteAdvisor.Reload();
    Map.Reload();
    Zoom.Reload();
    Counter.Reload();
}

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

// Session passes false because an item whose type is not text is lower-cased by default, which
// would change the case inside its JSON. With a blank session as default, an absent element or a
// literal null does not read as a null pointer.
ConfigStatesBlock::ConfigStatesBlock(const ConfigReaderAbstract& reader,
                                     ConfigWriterAbstract& writer)
    : IsRouteAdviserVisible(kPath, "isRouteAdviserVisible", reader, writer, true),
      ServerId(kPath, "serverId", reader, writer, 1),
      NickName(kPath, "nickName", reader, writer, std::string()),
      Company(kPath, "company", reader, writer, std::string()),
      Session(kPath, "session", reader, writer, std::make_shared<contract::Session>(), false),
      RouteHashKey(kPath, "routeHashKey", reader, writer, std::string("Lum3")) {}

void ConfigStatesBlock::Reload() {
    IsRouteAdviserVisible.Reload();
    ServerId.Reload();
    NickName.Reload();
    Company.Reload();
    Session.Reload();
    RouteHashKey.Reload();
}

contract::Bytes ConfigStatesBlock::RouteHashKeyBytes() const {
    std::optional<std::string> key = RouteHashKey.Value();
    // An element with empty text counts as present, so the item does not fall back by itself. The
    // default must hold a text, because the next line dereferences it.
    if (!key || key->empty()) key = RouteHashKey.DefaultValue;
    return contract::Bytes(key->begin(), key->end());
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
