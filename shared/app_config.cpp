/*
 * Opens the settings file, creating it if needed, and keeps the parsed document that the setting
 * blocks work on. Construction prepares the file, builds the readers, writers and blocks around
 * one shared document, and then calls Reload. Reload checks the bytes as XML, parses them and has
 * the blocks re-read their values in turn. A failure to prepare the file or to load it during
 * construction surfaces as ConfigFileError with the cause nested inside.
 */
#include "shared/app_config.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/paths.h"
#include "shared/config_errors.h"
#include "shared/config_file.h"
#include "shared/well_formed_xml.h"

namespace shared {
namespace {

// Creates the folder (this user's own), and the file when it is missing, and returns the file's
// path.
std::filesystem::path PrepareFile(const std::filesystem::path& localApplicationData,
                                  const std::filesystem::path& file) {
    // This runs in the member initialisers, outside the try of the constructor's body, so it wraps
    // its own errors.
    try {
        platform::CreatePrivateFolders(localApplicationData, file.parent_path());
        // An existing file is left alone; a new one gets the root element that the block paths
        // start from.
        if (!std::filesystem::exists(file)) ReplaceConfigFile(file, "<root></root>");
    } catch (const std::exception& error) {
        std::throw_with_nested(ConfigFileError(file, error.what()));
    }
    return file;
}

// The file's bytes; throws std::system_error when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file) {
    // Cleared so that the code thrown below is not left over from an earlier call.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        throw std::system_error(errno, std::generic_category(), "Cannot read " + file.string());
    }
    return bytes;
}

}  // namespace

std::filesystem::path AppConfig::FilePathUnder(const std::filesystem::path& localApplicationData) {
    return platform::UserProgramFolder(localApplicationData) / "data" / "settings.xml";
}

AppConfig::AppConfig() : AppConfig(platform::LocalApplicationData()) {}

AppConfig::AppConfig(const std::filesystem::path& localApplicationData)
    : FilePath(PrepareFile(localApplicationData, FilePathUnder(localApplicationData))),
      reader_(document_),
      bindReader_(document_),
      writer_(document_, FilePath, writeLock_),
      bindWriter_(document_, FilePath, writeLock_),
      Binds(bindReader_, bindWriter_),
      Audio(reader_, writer_),
      Windows(reader_, writer_),
      States(reader_, writer_) {
    // The blocks above were built on a document not yet loaded; this load gives them the file's
    // values.
    try {
        Reload(FilePath);
    } catch (const std::exception& error) {
        std::throw_with_nested(ConfigFileError(FilePath, error.what()));
    }
}

void AppConfig::Reload(const std::filesystem::path& path) {
    // The document model alone would load some files that are not XML; they are refused first.
    const std::string bytes = ReadFileBytes(path);
    // Checked before load_buffer, which drops the old tree, so a fault found here leaves the
    // loaded document in place.
    if (const std::optional<std::string> fault = FindXmlFault(bytes, XmlDecoding::kDeclared)) {
        throw XmlParseError(*fault);
    }
    const pugi::xml_parse_result parsed = document_.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
        throw XmlParseError(std::string(parsed.description()) + " at offset " +
                            std::to_string(parsed.offset));
    }
    Binds.Reload();
    Audio.Reload();
    Windows.Reload();
    States.Reload();
}

}  // namespace shared
