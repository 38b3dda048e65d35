#include "shared/xml/well_formed_xml.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "contract/text/utf8.h"

namespace shared {
namespace {

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter>;

// What the handlers see while the parser runs. A fault that the parser does not know itself
// (too deep, a document type declaration) stops it with its own description.
struct CheckState {
    XML_Parser parser = nullptr;
    std::size_t depth = 0;
    std::optional<std::string> fault;
};

std::string Position(XML_Parser parser) {
    return "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(parser) + 1);
}

void Stop(CheckState& state, std::string what) {
    if (state.fault) return;
    state.fault = std::move(what) + " at " + Position(state.parser);
    XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL OnStartElement(void* data, const XML_Char*, const XML_Char**) {
    auto& state = *static_cast<CheckState*>(data);
    if (++state.depth > kMaxXmlElementDepth) {
        Stop(state,
             "elements nested deeper than " + std::to_string(kMaxXmlElementDepth) + " levels");
    }
}

void XMLCALL OnEndElement(void* data, const XML_Char*) {
    --static_cast<CheckState*>(data)->depth;
}

// Called once the name of a document type is read, before any declaration in it. The parser stops
// here, so no entity is ever declared: one declared entity may name another, and a long
// chain of them would be expanded by recursion as deep as the chain.
void XMLCALL OnStartDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    Stop(*static_cast<CheckState*>(data), "document type declaration not allowed");
}

}  // namespace

std::optional<std::string> FindXmlFault(std::string_view bytes, XmlDecoding decoding) {
    const Parser parser(XML_ParserCreate(decoding == XmlDecoding::kUtf8 ? "UTF-8" : nullptr));
    if (!parser) throw std::bad_alloc();
    CheckState state;
    state.parser = parser.get();
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStartElement, OnEndElement);
    XML_SetStartDoctypeDeclHandler(parser.get(), OnStartDoctype);

    do {
        const std::size_t length = std::min<std::size_t>(bytes.size(), INT_MAX);
        const bool last = length == bytes.size();
        if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(length), last) !=
            XML_STATUS_OK) {
            if (state.fault) return state.fault;
            return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at " +
                   Position(parser.get());
        }
        bytes.remove_prefix(length);
    } while (!bytes.empty());
    return std::nullopt;
}

bool IsXmlText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<std::uint32_t> c = contract::DecodeUtf8At(text, i);
        if (!c) return false;
        if (*c < 0x20 && *c != '\t' && *c != '\n' && *c != '\r') return false;
        if (*c == 0xFFFE || *c == 0xFFFF) return false;
    }
    return true;
}

}  // namespace shared
