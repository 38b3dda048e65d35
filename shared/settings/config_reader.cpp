/*
 * Turns the text of a setting's element into a typed value. A Read override builds the XPath,
 * SelectText fetches the text, and a conversion for the type follows; an absent element gives the
 * default, while a number or JSON text that does not parse throws instead of falling back. The
 * readers hold only a reference to the document and take no lock, so a caller must keep a read
 * from overlapping a write.
 */
#include "shared/settings/config_reader.h"

#include "contract/json/json.h"
#include "shared/settings/config_errors.h"
#include "shared/settings/invariant_culture.h"
#include "shared/xml/xml_inner_text.h"

namespace shared {
namespace {

[[noreturn]] void ThrowNoConversion(const std::string& path, const std::string& name) {
    throw InvalidDataError("The setting " + name + " of " + path +
                           " has a type that this reader does not read");
}

}  // namespace

// With several matches the first in document order counts. An element that is there but empty
// gives an empty text, not none, so callers do not use the default for it.
std::optional<std::string> ConfigReaderAbstract::SelectText(const std::string& xpath) const {
    const pugi::xml_node element = Document.select_node(xpath.c_str()).node();
    if (!element) return std::nullopt;
    return InnerText(element);
}

template <class T>
std::shared_ptr<T> ConfigReaderAbstract::ReadJson(const std::string& xpath,
                                                  const std::shared_ptr<T>& defaultValue) const {
    const auto text = SelectText(xpath);
    if (!text) return defaultValue;
    std::shared_ptr<T> value = contract::FromJson<T>(*text);
    // The default is returned as the same shared object, not as a copy.
    return value ? value : defaultValue;
}

// The base overloads throw instead of returning the default, so an item paired with the wrong
// reader fails as soon as it is built, since its constructor reads.
bool ConfigReaderAbstract::Read(const std::string& path, const std::string& name, bool) const {
    ThrowNoConversion(path, name);
}

std::int32_t ConfigReaderAbstract::Read(const std::string& path, const std::string& name,
                                        std::int32_t) const {
    ThrowNoConversion(path, name);
}

float ConfigReaderAbstract::Read(const std::string& path, const std::string& name, float) const {
    ThrowNoConversion(path, name);
}

std::optional<std::string> ConfigReaderAbstract::Read(const std::string& path,
                                                      const std::string& name,
                                                      const std::optional<std::string>&) const {
    ThrowNoConversion(path, name);
}

std::shared_ptr<contract::Session> ConfigReaderAbstract::Read(
    const std::string& path, const std::string& name,
    const std::shared_ptr<contract::Session>&) const {
    ThrowNoConversion(path, name);
}

std::shared_ptr<contract::KeyEvent> ConfigReaderAbstract::Read(
    const std::string& path, const std::string& name,
    const std::shared_ptr<contract::KeyEvent>&) const {
    ThrowNoConversion(path, name);
}

std::string ConfigReader::XPathOf(const std::string& path, const std::string& name) {
    return path + "/" + name;
}

// Any other text, such as "1" or "yes", reads as false; it neither raises an error nor gives the
// default.
bool ConfigReader::Read(const std::string& path, const std::string& name, bool defaultValue) const {
    const auto text = SelectText(XPathOf(path, name));
    if (!text) return defaultValue;
    return EqualsIgnoringCase(*text, "true");
}

std::int32_t ConfigReader::Read(const std::string& path, const std::string& name,
                                std::int32_t defaultValue) const {
    return ReadNumber(XPathOf(path, name), defaultValue, ParseInvariantInt32, "a 32-bit integer");
}

float ConfigReader::Read(const std::string& path, const std::string& name,
                         float defaultValue) const {
    return ReadNumber(XPathOf(path, name), defaultValue, ParseInvariantSingle, "a number");
}

// Shared by both number types, which differ only in `parse` and the wording of `kind`. For
// example, "abc" in /root/states/serverId throws with the message that it is not a 32-bit integer.
template <class T>
T ConfigReader::ReadNumber(const std::string& xpath, T defaultValue,
                           std::optional<T> (*parse)(std::string_view), const char* kind) const {
    const auto text = SelectText(xpath);
    if (!text) return defaultValue;
    const std::optional<T> value = parse(*text);
    if (!value) {
        throw InvalidDataError("The setting " + xpath + " holds \"" + *text + "\", which is not " +
                               kind);
    }
    return *value;
}

std::optional<std::string> ConfigReader::Read(
    const std::string& path, const std::string& name,
    const std::optional<std::string>& defaultValue) const {
    const auto text = SelectText(XPathOf(path, name));
    if (!text) return defaultValue;
    return text;
}

std::shared_ptr<contract::Session> ConfigReader::Read(
    const std::string& path, const std::string& name,
    const std::shared_ptr<contract::Session>& defaultValue) const {
    return ReadJson(XPathOf(path, name), defaultValue);
}

// "map" under "/root/binds" gives "/root/binds//bind[@key='map']", which finds the element at any
// depth below the path. The key stands between single quotes and so must not contain one.
// ConfigBindWriter uses the same expression, so it replaces the elements that are read here.
std::string ConfigBindReader::XPathOf(const std::string& path, const std::string& key) {
    return path + "//bind[@key='" + key + "']";
}

std::shared_ptr<contract::KeyEvent> ConfigBindReader::Read(
    const std::string& path, const std::string& key,
    const std::shared_ptr<contract::KeyEvent>& defaultValue) const {
    return ReadJson(XPathOf(path, key), defaultValue);
}

}  // namespace shared
