/*
 * Turns settings in the XML document into typed values. A Read builds an XPath, SelectText fetches
 * the element's text, and the text is converted; a missing element gives the caller's default. The
 * base class versions of Read only throw, and the two readers override the types they support:
 * ConfigReader plain values and Session, ConfigBindReader key bindings. Nothing is cached here, so
 * a read reflects the document as it stands.
 */
#include "shared/config_reader.h"

#include "contract/json.h"
#include "shared/config_errors.h"
#include "shared/invariant_culture.h"

namespace shared {
namespace {

// Gathers text depth first in document order, skipping other node kinds such as comments: an
// element holding "x" and then a child holding "y" gives "xy".
void AppendText(const pugi::xml_node& node, std::string& text) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        } else if (child.type() == pugi::node_element) {
            AppendText(child, text);
        }
    }
}

// Reached when a reader is asked for a type it does not override, so the mistake shows at once
// instead of yielding a default.
[[noreturn]] void ThrowNoConversion(const std::string& path, const std::string& name) {
    throw InvalidDataError("The setting " + name + " of " + path +
                           " has a type that this reader does not read");
}

}  // namespace

std::optional<std::string> ConfigReaderAbstract::SelectText(const std::string& xpath) const {
    // If several elements match, the first in document order is used.
    const pugi::xml_node element = Document.select_node(xpath.c_str()).node();
    if (!element) return std::nullopt;
    // The element exists from here on, so one without text gives an empty string, not nullopt.
    std::string text;
    AppendText(element, text);
    return text;
}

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

bool ConfigReader::Read(const std::string& path, const std::string& name, bool defaultValue) const {
    const auto text = SelectText(XPathOf(path, name));
    if (!text) return defaultValue;
    // Anything but "true", in whatever letter case, is false even when the default is true: "1", "
    // true" and an empty element all read as false.
    return EqualsIgnoringCase(*text, "true");
}

std::int32_t ConfigReader::Read(const std::string& path, const std::string& name,
                                std::int32_t defaultValue) const {
    const auto text = SelectText(XPathOf(path, name));
    if (!text) return defaultValue;
    const auto value = ParseInvariantInt32(*text);
    // Text that is present but malformed is an error and does not fall back to the default; an
    // empty element fails here too.
    if (!value) {
        throw InvalidDataError("The setting " + XPathOf(path, name) + " holds \"" + *text +
                               "\", which is not a 32-bit integer");
    }
    return *value;
}

float ConfigReader::Read(const std::string& path, const std::string& name,
                         float defaultValue) const {
    const auto text = SelectText(XPathOf(path, name));
    if (!text) return defaultValue;
    const auto value = ParseInvariantSingle(*text);
    // Numbers too large for a float, such as 1e50, end up here as well.
    if (!value) {
        throw InvalidDataError("The setting " + XPathOf(path, name) + " holds \"" + *text +
                               "\", which is not a number");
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
    const auto text = SelectText(XPathOf(path, name));
    if (!text) return defaultValue;
    auto session = contract::FromJson<contract::Session>(*text);
    // A null result from the JSON conversion is treated like a missing setting.
    return session ? session : defaultValue;
}

std::string ConfigBindReader::XPathOf(const std::string& path, const std::string& key) {
    // The double slash finds the bind element at any depth below the path, and the key attribute,
    // not the element name, tells bindings apart.
    return path + "//bind[@key='" + key + "']";
}

std::shared_ptr<contract::KeyEvent> ConfigBindReader::Read(
    const std::string& path, const std::string& key,
    const std::shared_ptr<contract::KeyEvent>& defaultValue) const {
    const auto text = SelectText(XPathOf(path, key));
    if (!text) return defaultValue;
    auto keyEvent = contract::FromJson<contract::KeyEvent>(*text);
    return keyEvent ? keyEvent : defaultValue;
}

}  // namespace shared
