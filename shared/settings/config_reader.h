#pragma once
// Readers of settings from the store's XML document. A reader selects the first element of a
// setting by XPath and converts its text to the setting's type; a setting without element reads
// as its default.
#include <cstdint>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "contract/records/key_records.h"

namespace shared {

class ConfigReaderAbstract {
public:
    explicit ConfigReaderAbstract(const pugi::xml_document& document) : Document(document) {}
    virtual ~ConfigReaderAbstract() = default;
    ConfigReaderAbstract(const ConfigReaderAbstract&) = delete;
    ConfigReaderAbstract& operator=(const ConfigReaderAbstract&) = delete;

    // One overload per type of setting. A type that the concrete reader does not handle raises
    // InvalidDataError.
    virtual bool Read(const std::string& path, const std::string& name, bool defaultValue) const;
    virtual std::int32_t Read(const std::string& path, const std::string& name,
                              std::int32_t defaultValue) const;
    virtual float Read(const std::string& path, const std::string& name, float defaultValue) const;
    virtual std::optional<std::string> Read(const std::string& path, const std::string& name,
                                            const std::optional<std::string>& defaultValue) const;
    virtual std::shared_ptr<contract::Session> Read(
        const std::string& path, const std::string& name,
        const std::shared_ptr<contract::Session>& defaultValue) const;
    virtual std::shared_ptr<contract::KeyEvent> Read(
        const std::string& path, const std::string& name,
        const std::shared_ptr<contract::KeyEvent>& defaultValue) const;

protected:
    // The text content of the first element that `xpath` selects (all its text, nested text
    // included), or none when nothing matches.
    std::optional<std::string> SelectText(const std::string& xpath) const;
    // The text of that element read as the JSON of a T; the default when the element is absent
    // or holds the literal null. Malformed JSON raises contract::JsonError.
    template <class T>
    std::shared_ptr<T> ReadJson(const std::string& xpath,
                                const std::shared_ptr<T>& defaultValue) const;

    const pugi::xml_document& Document;
};

// Plain settings: the element path + "/" + name, whose text is the value.
class ConfigReader final : public ConfigReaderAbstract {
public:
    using ConfigReaderAbstract::ConfigReaderAbstract;
    using ConfigReaderAbstract::Read;

    // True exactly when the text is "true" in any case.
    bool Read(const std::string& path, const std::string& name, bool defaultValue) const override;
    // Invariant decimal integer; InvalidDataError when the text does not parse.
    std::int32_t Read(const std::string& path, const std::string& name,
                      std::int32_t defaultValue) const override;
    // Invariant number; InvalidDataError when the text does not parse.
    float Read(const std::string& path, const std::string& name, float defaultValue) const override;
    // The text unchanged.
    std::optional<std::string> Read(const std::string& path, const std::string& name,
                                    const std::optional<std::string>& defaultValue) const override;
    // The text as the JSON of a Session; the literal null gives the default. Malformed JSON
    // raises contract::JsonError.
    std::shared_ptr<contract::Session> Read(
        const std::string& path, const std::string& name,
        const std::shared_ptr<contract::Session>& defaultValue) const override;

    static std::string XPathOf(const std::string& path, const std::string& name);

private:
    template <class T>
    T ReadNumber(const std::string& xpath, T defaultValue,
                 std::optional<T> (*parse)(std::string_view), const char* kind) const;
};

// Key bindings: the element `bind` whose attribute `key` names the binding, with the JSON of a
// KeyEvent as its text.
class ConfigBindReader final : public ConfigReaderAbstract {
public:
    using ConfigReaderAbstract::ConfigReaderAbstract;
    using ConfigReaderAbstract::Read;

    // The literal null gives the default; malformed JSON or a missing required member raises
    // contract::JsonError.
    std::shared_ptr<contract::KeyEvent> Read(
        const std::string& path, const std::string& key,
        const std::shared_ptr<contract::KeyEvent>& defaultValue) const override;

    static std::string XPathOf(const std::string& path, const std::string& key);
};

}  // namespace shared
