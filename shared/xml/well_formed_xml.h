#pragma once
// What XML 1.0 allows, checked strictly: whether the bytes of a file are one well-formed
// document, and whether a text can be held in one. The document model (pugixml) reads many
// texts that are not XML (a second top element, text or junk after the top element, a repeated
// attribute, an undeclared entity, "<" in an attribute value) and writes characters that XML
// forbids; every XML file of the system is checked here before the model loads it, and every
// text before it goes into a document that is saved.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shared {

// The deepest nesting of elements a file may have. The system's files are a few levels deep;
// the limit keeps the model's work, and the indentation of a rewritten file, small.
inline constexpr std::size_t kMaxXmlElementDepth = 256;

// How the bytes of a file become characters. A byte-order mark (UTF-8 or UTF-16) decides in
// both cases.
enum class XmlDecoding {
    kDeclared,  // else the encoding that the XML declaration names, else UTF-8
    kUtf8,      // else UTF-8, whatever the declaration names (a text reader's decoding)
};

// Why `bytes` are not one well-formed XML 1.0 document, such as "duplicate attribute at
// line 3, column 14"; nothing when they are. Two more things count as faults, because no file
// of the system has them: elements nested deeper than kMaxXmlElementDepth, and a document type
// declaration (refused before anything in it is read, so a document declares no entity and
// only the five predefined ones and character references are known).
std::optional<std::string> FindXmlFault(std::string_view bytes, XmlDecoding decoding);

// Whether `text` is valid UTF-8 whose every character XML 1.0 can hold: tab, line feed,
// carriage return, and the characters from U+0020 on except the surrogates, U+FFFE and U+FFFF.
bool IsXmlText(std::string_view text);

}  // namespace shared
