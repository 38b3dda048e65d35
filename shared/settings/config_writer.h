#pragma once
// Writers of settings into the store's XML document. A write builds the setting's element,
// puts it at the end of its block in place of the old one (AddNode) and saves the whole document
// to the settings file.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "contract/records/key_records.h"
#include "platform/files/data_file.h"

namespace shared {

class ConfigWriterAbstract {
public:
    // `writeLock` serialises every change of `document`; all writers of one document share it.
    // `file` is the settings file in the user's data folder.
    ConfigWriterAbstract(pugi::xml_document& document, platform::DataFile file,
                         std::recursive_mutex& writeLock)
        : File(std::move(file)), Document(document), writeLock_(writeLock) {}
    virtual ~ConfigWriterAbstract() = default;
    ConfigWriterAbstract(const ConfigWriterAbstract&) = delete;
    ConfigWriterAbstract& operator=(const ConfigWriterAbstract&) = delete;

    // One overload per type of setting: path of the block, name of the setting, value, whether
    // its text is lower-cased, whether an existing element is replaced. Returns true; a failure
    // raises ConfigWriteError (InvalidDataError for a type the concrete writer does not handle)
    // and leaves the document and the file unchanged.
    virtual bool Write(const std::string& path, const std::string& name, bool value, bool lowerCase,
                       bool replace);
    virtual bool Write(const std::string& path, const std::string& name, std::int32_t value,
                       bool lowerCase, bool replace);
    virtual bool Write(const std::string& path, const std::string& name, float value,
                       bool lowerCase, bool replace);
    virtual bool Write(const std::string& path, const std::string& name,
                       const std::optional<std::string>& value, bool lowerCase, bool replace);
    virtual bool Write(const std::string& path, const std::string& name,
                       const std::shared_ptr<contract::KeyEvent>& value, bool lowerCase,
                       bool replace);

    // Puts a copy of `element` at the end of the element that `xpath` without its last step
    // selects, creating the missing elements of that path, and saves the document to File.
    // With `replace`, every element that `xpath` selects is removed first; without it, an
    // existing element is kept and nothing is written. Returns true.
    bool AddNode(const std::string& xpath, const pugi::xml_node& element, bool replace);

    // Held for a whole change of a setting (its write and its new value), so that changes never
    // interleave.
    std::recursive_mutex& WriteLock() { return writeLock_; }

    const platform::DataFile File;

protected:
    pugi::xml_document& Document;

private:
    void Save() const;

    std::recursive_mutex& writeLock_;
};

// Plain settings: an element named after the setting whose text is the value.
class ConfigWriter final : public ConfigWriterAbstract {
public:
    using ConfigWriterAbstract::ConfigWriterAbstract;
    using ConfigWriterAbstract::Write;

    // Booleans as "True"/"False", integers in decimal, floats as their shortest text, strings
    // as they are. An absent string, and a text that XML cannot hold (see IsXmlText), are
    // refused with ConfigWriteError before anything changes.
    bool Write(const std::string& path, const std::string& name, bool value, bool lowerCase,
               bool replace) override;
    bool Write(const std::string& path, const std::string& name, std::int32_t value, bool lowerCase,
               bool replace) override;
    bool Write(const std::string& path, const std::string& name, float value, bool lowerCase,
               bool replace) override;
    bool Write(const std::string& path, const std::string& name,
               const std::optional<std::string>& value, bool lowerCase, bool replace) override;

    // A fragment holding the one element `name` with the text, lower-cased when asked.
    static pugi::xml_document CreateNode(const std::string& name, const std::string& text,
                                         bool lowerCase);

private:
    bool WriteText(const std::string& path, const std::string& name, const std::string& text,
                   bool lowerCase, bool replace);
};

// Key bindings: the element `bind` with the attribute `key` and the JSON of the KeyEvent as its
// text. It never lower-cases and always replaces, whatever the flags say.
class ConfigBindWriter final : public ConfigWriterAbstract {
public:
    using ConfigWriterAbstract::ConfigWriterAbstract;
    using ConfigWriterAbstract::Write;

    bool Write(const std::string& path, const std::string& key,
               const std::shared_ptr<contract::KeyEvent>& value, bool lowerCase,
               bool replace) override;

    // A fragment holding the one element `bind` for the binding.
    static pugi::xml_document CreateNode(const std::string& key,
                                         const std::shared_ptr<contract::KeyEvent>& value);
};

}  // namespace shared
