/*
 * Opens the settings store: makes sure the file exists, loads it into one XML document and lets
 * the setting blocks read their values from it. PrepareFile runs first, in the initializer list,
 * so Reload finds a file to read. The readers and writers share document_, and both writers also
 * share writeLock_. Failures of either step leave the constructor as ConfigFileError with the
 * cause nested.
 */
#include "shared/settings/app_config.h"

#include <exception>
#include <string_view>

#include "platform/files/paths.h"
#include "shared/settings/config_errors.h"
#include "shared/settings/config_file.h"
#include "shared/xml/well_formed_xml.h"

namespace shared {
namespace {

constexpr std::string_view kEmptySettings = "<root></root>";

// The settings file under the local application-data folder, with its folders (this user's own)
// and the file made when missing.
platform::DataFile PrepareFile(const std::filesystem::path& localApplicationData) {
    const platform::DataFile file{localApplicationData,
                                  AppConfig::FilePathUnder(localApplicationData)};
    try {
        const platform::WalkedFolder folder =
            file.OpenFolder(platform::WalkedFolder::Missing::Make);
        // Only a missing entry is filled with the empty root, so existing settings are never
        // overwritten here.
        if (folder.KindFollowingLinks(file.Name()) == platform::EntryKind::Missing) {
            folder.ReplaceFile(file.Name(), kEmptySettings,
                               platform::NewFilePermissions::OwnerOnly);
        }
    } catch (const std::exception& error) {
        std::throw_with_nested(ConfigFileError(file.Path, error.what()));
    }
    return file;
}

}  // namespace

std::filesystem::path AppConfig::FilePathUnder(const std::filesystem::path& localApplicationData) {
    return platform::SettingsFile(localApplicationData);
}

// The folder is looked up before the other constructor starts, so a failure of that lookup is not
// wrapped in ConfigFileError.
AppConfig::AppConfig() : AppConfig(platform::LocalApplicationData()) {}

AppConfig::AppConfig(const std::filesystem::path& localApplicationData)
    : File(PrepareFile(localApplicationData)),
      FilePath(File.Path),
      reader_(document_),
      bindReader_(document_),
      writer_(document_, File, writeLock_),
      bindWriter_(document_, File, writeLock_),
      Binds(bindReader_, bindWriter_),
      Audio(reader_, writer_),
      Windows(reader_, writer_),
      States(reader_, writer_) {
    // Covers Reload alone; PrepareFile has already run in the initializer list and wraps its own
    // errors.
    try {
        Reload();
    } catch (const std::exception& error) {
        std::throw_with_nested(ConfigFileError(FilePath, error.what()));
    }
}

void AppConfig::Reload() {
    // The document model alone would load some files that are not XML; they are refused first.
    const std::string bytes = File.OpenFolder(platform::WalkedFolder::Missing::Refuse)
                                  .ReadFile(File.Name(), kMaxConfigFileBytes);
    if (const std::optional<std::string> fault = FindXmlFault(bytes, XmlDecoding::kDeclared)) {
        throw XmlParseError(*fault);
    }
    const pugi::xml_parse_result parsed = document_.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
        throw XmlParseError(std::string(parsed.description()) + " at offset " +
                            std::to_string(parsed.offset));
    }
    // The blocks' readers work on document_, so this must follow a successful load; a throw in one
    // block skips those after it.
    Binds.Reload();
    Audio.Reload();
    Windows.Reload();
    States.Reload();
}

}  // namespace shared
