/*
 * Stores a setting by replacing its element in the shared document and then saving the whole file.
 * A Write overload turns the value into text, CreateNode wraps that in an element of a separate
 * small document, and AddNode copies it into place under the write lock. Failures are reported by
 * exceptions, and AddNode then puts the old document content back, so that memory and file agree.
 * The paths come from the readers' XPathOf, so a written value is found again by the matching
 * reader.
 */
#include "shared/settings/config_writer.h"

#include <vector>

#include "contract/json/json.h"
#include "shared/settings/config_errors.h"
#include "shared/settings/config_file.h"
#include "shared/settings/config_file_text.h"
#include "shared/settings/config_reader.h"
#include "shared/settings/invariant_culture.h"
#include "shared/xml/well_formed_xml.h"

namespace shared {
namespace {

[[noreturn]] void ThrowNoConversion(const std::string& path, const std::string& name) {
    throw InvalidDataError("The setting " + name + " of " + path +
                           " has a type that this writer does not write");
}

// The steps of an XPath without its last one: "/root/binds//bind[@key='map']" gives root and
// binds.
std::vector<std::string> ParentSteps(const std::string& xpath) {
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= xpath.size()) {
        std::size_t end = xpath.find('/', start);
        if (end == std::string::npos) end = xpath.size();
        // The leading '/' and the middle of "//" give empty pieces, which are dropped. The split
        // does not look into predicates, so a name or key must not contain '/'.
        if (end > start) steps.push_back(xpath.substr(start, end - start));
        start = end + 1;
    }
    // The last step is the setting's own element, which AddNode appends from its argument and must
    // not create as a container.
    if (!steps.empty()) steps.pop_back();
    return steps;
}

}  // namespace

// These base overloads throw before the document is touched; a concrete writer overrides the types
// it can store.
bool ConfigWriterAbstract::Write(const std::string& path, const std::string& name, bool, bool,
                                 bool) {
    ThrowNoConversion(path, name);
}

bool ConfigWriterAbstract::Write(const std::string& path, const std::string& name, std::int32_t,
                                 bool, bool) {
    ThrowNoConversion(path, name);
}

bool ConfigWriterAbstract::Write(const std::string& path, const std::string& name, float, bool,
                                 bool) {
    ThrowNoConversion(path, name);
}

bool ConfigWriterAbstract::Write(const std::string& path, const std::string& name,
                                 const std::optional<std::string>&, bool, bool) {
    ThrowNoConversion(path, name);
}

bool ConfigWriterAbstract::Write(const std::string& path, const std::string& name,
                                 const std::shared_ptr<contract::KeyEvent>&, bool, bool) {
    ThrowNoConversion(path, name);
}

bool ConfigWriterAbstract::AddNode(const std::string& xpath, const pugi::xml_node& element,
                                   bool replace) {
    std::lock_guard lock(writeLock_);
    pugi::xpath_node_set existing = Document.select_nodes(xpath.c_str());
    // Without `replace` a stored value wins, and the call still reports success.
    if (!replace && !existing.empty()) return true;

    // The copy is taken before the first change, so it also covers removed elements and newly made
    // containers.
    pugi::xml_document before;
    before.reset(Document);
    try {
        // Later nodes first, so that removing one never removes another that is still to come.
        existing.sort(true);
        // Every match goes, duplicates included; a leftover one could come first in the document
        // and be read instead of the new value. The new element is appended, so a rewritten
        // setting moves to the end of its container.
        for (const pugi::xpath_node& match : existing) {
            pugi::xml_node node = match.node();
            if (node.parent()) node.parent().remove_child(node);
        }

        // Creates the containers that are missing, from the top down. For "/root/windows/darkMode"
        // in a document with only `root`, "/root" is found, "/root/windows" is not, and `windows`
        // is appended to `root`.
        std::string running;
        for (const std::string& step : ParentSteps(xpath)) {
            const std::string next = running + "/" + step;
            if (!Document.select_node(next.c_str())) {
                pugi::xml_node container =
                    running.empty() ? Document : Document.select_node(running.c_str()).node();
                // XML allows one top element, so a first step that was not found can be created
                // only in a document that has none.
                if (running.empty() && Document.document_element()) {
                    throw ConfigWriteError("The settings document has the top element " +
                                           std::string(Document.document_element().name()) +
                                           " and cannot take " + step);
                }
                container.append_child(step.c_str());
            }
            running = next;
        }
        pugi::xml_node parent =
            running.empty() ? Document : Document.select_node(running.c_str()).node();
        // Reached with an empty `running` only for a path of one step. An old element of that path
        // is already removed here, so replacing the top element itself passes.
        if (running.empty() && Document.document_element()) {
            throw ConfigWriteError("The settings document cannot take a second top element");
        }
        parent.append_copy(element);
        // Saving inside the try block lets a failed save undo the change in memory as well.
        Save();
    } catch (...) {
        // The content is restored in place because the readers hold references to this same
        // document object.
        Document.reset(before);
        throw;
    }
    return true;
}

void ConfigWriterAbstract::Save() const {
    ReplaceConfigFile(File, ConfigFileText(Document));
}

pugi::xml_document ConfigWriter::CreateNode(const std::string& name, const std::string& text,
                                            bool lowerCase) {
    pugi::xml_document fragment;
    // The lower-cased temporary lives until the end of this statement, and set() copies the text
    // before that.
    fragment.append_child(name.c_str())
        .text()
        .set(lowerCase ? ToLowerInvariant(text).c_str() : text.c_str());
    return fragment;
}

bool ConfigWriter::WriteText(const std::string& path, const std::string& name,
                             const std::string& text, bool lowerCase, bool replace) {
    // Checked before anything changes. The text is later passed on as a C string, which a NUL
    // would cut short.
    if (!IsXmlText(text)) {
        throw ConfigWriteError("The setting " + ConfigReader::XPathOf(path, name) +
                               " cannot hold a text that XML cannot hold: NUL, another control "
                               "character but tab, line feed and carriage return, U+FFFE, "
                               "U+FFFF or bytes that are not UTF-8");
    }
    // The fragment owns the element, so it must stay alive until AddNode has copied it.
    const pugi::xml_document fragment = CreateNode(name, text, lowerCase);
    return AddNode(ConfigReader::XPathOf(path, name), fragment.first_child(), replace);
}

// With `lowerCase`, as items ask for by default, the file holds "true" or "false"; the reader
// accepts either case.
bool ConfigWriter::Write(const std::string& path, const std::string& name, bool value,
                         bool lowerCase, bool replace) {
    return WriteText(path, name, value ? "True" : "False", lowerCase, replace);
}

bool ConfigWriter::Write(const std::string& path, const std::string& name, std::int32_t value,
                         bool lowerCase, bool replace) {
    return WriteText(path, name, std::to_string(value), lowerCase, replace);
}

bool ConfigWriter::Write(const std::string& path, const std::string& name, float value,
                         bool lowerCase, bool replace) {
    return WriteText(path, name, FormatInvariantSingle(value), lowerCase, replace);
}

bool ConfigWriter::Write(const std::string& path, const std::string& name,
                         const std::optional<std::string>& value, bool lowerCase, bool replace) {
    // Absence would mean having no element, which this path cannot produce; an empty text is
    // allowed. The session's JSON also arrives through this overload.
    if (!value) {
        throw ConfigWriteError("The setting " + ConfigReader::XPathOf(path, name) +
                               " cannot be set to no value");
    }
    return WriteText(path, name, *value, lowerCase, replace);
}

pugi::xml_document ConfigBindWriter::CreateNode(const std::string& key,
                                                const std::shared_ptr<contract::KeyEvent>& value) {
    pugi::xml_document fragment;
    pugi::xml_node element = fragment.append_child("bind");
    element.append_attribute("key").set_value(key.c_str());
    element.text().set(contract::ToJson(value).c_str());
    return fragment;
}

// Both flags are ignored: a binding is always replaced, and its JSON keeps its case even though
// items ask for lower case here, which would turn "routeAdvisor" into "routeadvisor".
bool ConfigBindWriter::Write(const std::string& path, const std::string& key,
                             const std::shared_ptr<contract::KeyEvent>& value, bool, bool) {
    const pugi::xml_document fragment = CreateNode(key, value);
    return AddNode(ConfigBindReader::XPathOf(path, key), fragment.first_child(), true);
}

}  // namespace shared
