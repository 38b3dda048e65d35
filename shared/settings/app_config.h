#pragma once
// The settings store: every setting of the system as an element of one XML file in the per-user
// data folder, held in memory as typed items grouped in blocks. The file is read once, at
// construction; setting an item rewrites the whole file.
#include <filesystem>
#include <mutex>
#include <pugixml.hpp>

#include "platform/files/data_file.h"
#include "shared/settings/config_blocks.h"
#include "shared/settings/config_reader.h"
#include "shared/settings/config_writer.h"

namespace shared {

class AppConfig {
public:
    // The store of "settings.xml" in "VORLIXAPP/LUMO/data" under the local application-data
    // folder. Creates the folders (open to this user only), and the file as "<root></root>" when
    // it is missing, then loads it; every read and save walks the file's folder from the
    // local application-data folder (platform::DataFile). Throws ConfigFileError (naming the
    // file, with the cause nested) when a folder belongs to another user, a link on the way or
    // at the file's name may have been planted by another user, the file cannot be created or
    // read, is larger than kMaxConfigFileBytes, is not well-formed XML (elements nested deeper
    // than kMaxXmlElementDepth included), or holds a value that does not convert; the file is
    // then left as it is. Throws platform::PathError when there is no local application-data
    // folder.
    AppConfig();
    // The same under another local application-data folder.
    explicit AppConfig(const std::filesystem::path& localApplicationData);
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    // The settings file under a local application-data folder.
    static std::filesystem::path FilePathUnder(const std::filesystem::path& localApplicationData);

    // The settings file in the user's data folder.
    const platform::DataFile File;
    const std::filesystem::path FilePath;

private:
    pugi::xml_document document_;
    std::recursive_mutex writeLock_;
    ConfigReader reader_;
    ConfigBindReader bindReader_;
    ConfigWriter writer_;
    ConfigBindWriter bindWriter_;

public:
    ConfigBindBlock Binds;
    ConfigAudioBlock Audio;
    ConfigWindowsBlock Windows;
    ConfigStatesBlock States;

    // The file's document as it stands after the last successful write.
    const pugi::xml_document& Document() const { return document_; }

private:
    void Reload();
};

}  // namespace shared
