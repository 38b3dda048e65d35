/*
 * Checks, backs up and edits the client's XML configuration file. Load reads the bytes through the
 * walked folder, rejects malformed XML and hands back a pugixml tree, which HoldsRequiredSettings
 * compares with the table of required settings and ApplyRequiredSettings changes and saves. Both
 * load the file anew, so a check after an edit sees what is on disk. ApplyRequiredSettings makes
 * no backup itself: the caller runs BackUp first.
 */
#include "host/game/core_config_file.h"

#include <array>
#include <optional>
#include <sstream>

#include "host/base/valid_utf8.h"
#include "host/game/file_operations.h"
#include "shared/xml/well_formed_xml.h"
#include "shared/xml/xml_inner_text.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSettingsPath = "/mainconfig/settings";
constexpr std::string_view kConfigFolder = "/MTA/config";
constexpr std::string_view kFileName = "coreconfig.xml";
constexpr std::string_view kNewestBackupName = "coreconfig-backup.xml";

std::string NumberedBackupName(int n) {
    return "coreconfig-backup(" + std::to_string(n) + ").xml";
}

// An element name below kSettingsPath and the text it must hold, compared as strings: "00" does
// not pass for "0".
struct RequiredSetting {
    const char* name;
    std::string_view text;
};

constexpr std::array<RequiredSetting, 3> kRequiredSettings = {{
    {"aspect_ratio", "0"},
    {"hud_match_aspect_ratio", "1"},
    {"multimon_fullscreen_minimize", "0"},
}};

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Text with such a mark must bypass ToValidUtf8, which would replace both bytes of the mark, since
// neither FF nor FE occurs in UTF-8.
bool StartsWithUtf16ByteOrderMark(std::string_view text) {
    return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
}

// Removes all children, nested elements and comments included, so that `text` is all the element
// holds afterwards; its attributes stay.
void SetInnerText(pugi::xml_node element, std::string_view text) {
    while (pugi::xml_node child = element.first_child()) element.remove_child(child);
    element.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

// Gives the first match in document order, or a null node, which tests false, when nothing
// matches. Checking and editing both select this way, so they look at the same element when a name
// occurs twice.
pugi::xml_node SelectElement(const pugi::xml_document& document, const std::string& path) {
    return document.select_node(path.c_str()).node();
}

}  // namespace

// The parsed tree, and whether the bytes began with a UTF-8 mark, which the tree does not keep and
// saving needs.
struct CoreConfigFile::Loaded {
    pugi::xml_document document;
    bool withByteOrderMark = false;
};

// Members are initialized in the order of their declaration. folder_ has to stay ahead of the two
// paths, and walked_ behind folder_ and path_, because their initializers read those members.
CoreConfigFile::CoreConfigFile(std::string_view installFolder)
    : folder_(std::string(installFolder) + std::string(kConfigFolder)),
      path_(folder_ + "/" + std::string(kFileName)),
      newestBackup_(folder_ + "/" + std::string(kNewestBackupName)) {}

fs::path CoreConfigFile::NumberedBackupPath(int n) const {
    return folder_ + "/" + NumberedBackupName(n);
}

const platform::WalkedFolder& CoreConfigFile::Folder() const {
    return walked_.Walked();
}

CoreConfigFile::Loaded CoreConfigFile::Load() const {
    const std::string text =
        AsFileOperation([&] { return Folder().ReadFile(kFileName, kMaxFileBytes); });
    // The file is read as a UTF-8 text reader reads it (ill-formed bytes become U+FFFD, a
    // byte-order mark may switch to UTF-16) and must then be well-formed XML.
    const std::optional<std::string> fault = shared::FindXmlFault(
        StartsWithUtf16ByteOrderMark(text) ? text : ToValidUtf8(text), shared::XmlDecoding::kUtf8);
    // This check comes before pugixml's because pugixml accepts some documents that are not
    // well-formed, such as an element with the same attribute twice.
    if (fault) {
        throw FileOperationError("The file '" + path_.string() + "' is not valid XML: " + *fault +
                                 ".");
    }
    Loaded loaded;
    loaded.withByteOrderMark = text.starts_with(kUtf8ByteOrderMark);
    // Comments, the declaration and processing instructions are kept; white space between
    // elements is not.
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments |
                             pugi::parse_pi | pugi::parse_doctype;
    const pugi::xml_parse_result result =
        loaded.document.load_buffer(text.data(), text.size(), options, pugi::encoding_auto);
    if (!result) {
        throw FileOperationError("The file '" + path_.string() +
                                 "' is not valid XML: " + result.description() + " at offset " +
                                 std::to_string(result.offset) + ".");
    }
    return loaded;
}

bool CoreConfigFile::HoldsRequiredSettings() const {
    const Loaded loaded = Load();
    for (const RequiredSetting& setting : kRequiredSettings) {
        const pugi::xml_node element =
            SelectElement(loaded.document, std::string(kSettingsPath) + "/" + setting.name);
        if (!element || shared::InnerText(element) != setting.text) return false;
    }
    return true;
}

void CoreConfigFile::BackUp() const {
    const platform::WalkedFolder& folder = Folder();
    AsFileOperation([&] {
        // The newest backup has to move away first, because the copy below does not replace an
        // existing file. Anything at a name counts as taken. With numbers 1 and 3 in use, n stops
        // at 2, so a higher number does not always mean a later backup.
        if (folder.KindOf(kNewestBackupName) != platform::EntryKind::Missing) {
            int n = 1;
            while (folder.KindOf(NumberedBackupName(n)) != platform::EntryKind::Missing) ++n;
            folder.MoveFileWithoutReplacing(kNewestBackupName, NumberedBackupName(n));
        }
        // A file past what is read of it is not copied either, however large it is or grows.
        folder.CopyFileWithoutReplacing(kFileName, kNewestBackupName, kMaxFileBytes);
    });
}

bool CoreConfigFile::ApplyRequiredSettings() const {
    Loaded loaded = Load();
    for (const RequiredSetting& setting : kRequiredSettings) {
        // Leaving early loses nothing on disk: the changes so far are only in the tree in memory.
        if (!SetSettingsItem(loaded.document, setting.name, setting.text)) return false;
    }
    std::ostringstream saved;
    // format_no_declaration only keeps pugixml from adding a declaration of its own; one read from
    // the file is a node of the tree and is still written.
    const unsigned format = pugi::format_indent | pugi::format_no_declaration |
                            (loaded.withByteOrderMark ? pugi::format_write_bom : 0u);
    loaded.document.save(saved, "  ", format, pugi::encoding_utf8);
    AsFileOperation([&] {
        Folder().ReplaceFile(kFileName, saved.str(), platform::NewFilePermissions::Default);
    });
    return true;
}

// `name` goes into the XPath expression unescaped, so it must be a plain element name.
bool CoreConfigFile::SetSettingsItem(pugi::xml_document& document, const std::string& name,
                                     std::string_view text) {
    if (pugi::xml_node element = SelectElement(document, std::string(kSettingsPath) + "/" + name)) {
        SetInnerText(element, text);
        return true;
    }
    pugi::xml_node settings = SelectElement(document, std::string(kSettingsPath));
    if (!settings) return false;
    SetInnerText(settings.append_child(name.c_str()), text);
    return true;
}

}  // namespace host
