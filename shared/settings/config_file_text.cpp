#include "shared/settings/config_file_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace shared {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kIndent = "  ";

bool IsWritten(const pugi::xml_node& node) {
    return node.type() == pugi::node_element || node.type() == pugi::node_pcdata ||
           node.type() == pugi::node_cdata;
}

bool IsText(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool IsXmlWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void AppendReference(std::string& out, char c) {
    out += "&#";
    out += std::to_string(static_cast<unsigned char>(c));
    out += ';';
}

// Appends `c` as it must stand in text (or, with `inAttribute`, in an attribute value) to read
// back as itself. A raw carriage return would read back as a line feed; a line feed in text is
// written as the file's line end, which reads back as one line feed.
void AppendCharacter(std::string& out, char c, bool inAttribute) {
    switch (c) {
        case '&':
            out += "&amp;";
            return;
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        case '\r':
            AppendReference(out, c);
            return;
        case '"':
            if (inAttribute) {
                out += "&quot;";
                return;
            }
            break;
        case '\t':
        case '\n':
            // A reader turns these into spaces in an attribute value.
            if (inAttribute) {
                AppendReference(out, c);
                return;
            }
            if (c == '\n') {
                out += kLineEnd;
                return;
            }
            break;
        default:
            break;
    }
    out += c;
}

void AppendText(std::string& out, std::string_view text) {
    if (std::all_of(text.begin(), text.end(), IsXmlWhiteSpace)) {
        for (char c : text) AppendReference(out, c);
        return;
    }
    for (char c : text) AppendCharacter(out, c, false);
}

void AppendCData(std::string& out, std::string_view text) {
    // "]]>" would end the section: it is split between two sections.
    out += "<![CDATA[";
    for (std::size_t end; (end = text.find("]]>")) != std::string_view::npos;) {
        out += text.substr(0, end + 2);
        out += "]]><![CDATA[";
        text.remove_prefix(end + 2);
    }
    out += text;
    out += "]]>";
}

// "<name attributes", then " />" for an element without children, ">" otherwise.
void AppendStartTag(std::string& out, const pugi::xml_node& element) {
    out += '<';
    out += element.name();
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        out += ' ';
        out += attribute.name();
        out += "=\"";
        for (const char* c = attribute.value(); *c; ++c) AppendCharacter(out, *c, true);
        out += '"';
    }
    out += element.first_child() ? ">" : " />";
}

// Whether the element's children go on lines of their own: only when none of them is text.
bool HasElementContent(const pugi::xml_node& element) {
    return std::none_of(element.begin(), element.end(), IsText);
}

void StartLine(std::string& out, std::size_t depth) {
    if (!out.empty()) out += kLineEnd;
    for (std::size_t i = 0; i < depth; ++i) out += kIndent;
}

}  // namespace

std::string ConfigFileText(const pugi::xml_document& document) {
    std::string out;
    // One entry per open element: whether its children and its end tag go on lines of their own.
    std::vector<bool> indented;
    pugi::xml_node node = document.first_child();
    while (node) {
        if (IsWritten(node)) {
            const bool ownLine = indented.empty() || indented.back();
            if (ownLine) StartLine(out, indented.size());
            if (node.type() == pugi::node_element) {
                AppendStartTag(out, node);
                if (node.first_child()) {
                    indented.push_back(ownLine && HasElementContent(node));
                    node = node.first_child();
                    continue;
                }
            } else if (node.type() == pugi::node_pcdata) {
                AppendText(out, node.value());
            } else {
                AppendCData(out, node.value());
            }
        }
        // On to the next node: close every element whose last child this was.
        while (!node.next_sibling() && !indented.empty()) {
            node = node.parent();
            const bool ownLine = indented.back();
            indented.pop_back();
            if (ownLine) StartLine(out, indented.size());
            out += "</";
            out += node.name();
            out += '>';
        }
        node = node.next_sibling();
    }
    return out;
}

}  // namespace shared
