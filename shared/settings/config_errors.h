#pragma once
// The errors of the settings store.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace shared {

// A setting's text that does not convert to the setting's type, or a type that a settings reader
// or writer cannot handle.
class InvalidDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file is not a well-formed XML document.
class XmlParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A setting could not be stored: the value cannot be written, the document cannot take it, or
// the file could not be saved. The document and the file are as they were before.
class ConfigWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings store could not be built from its file. The cause (XmlParseError,
// InvalidDataError or the JSON reader's error) is nested in it.
class ConfigFileError : public std::runtime_error {
public:
    ConfigFileError(const std::filesystem::path& file, const std::string& reason)
        : std::runtime_error("Cannot load the settings file " + file.string() + ": " + reason),
          File(file) {}

    const std::filesystem::path File;
};

}  // namespace shared
