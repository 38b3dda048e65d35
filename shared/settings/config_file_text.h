#pragma once
// The settings document as the settings file holds it: indented by two spaces, one element a
// line (an element holding only text stays on one line; inside an element that mixes text and
// elements nothing is indented), CR LF line ends, UTF-8 without byte-order mark or declaration,
// no line end after the last element.
//
// Every text comes back byte for byte when the file is read again. A reader turns a raw
// carriage return (alone or before a line feed) into a line feed, so a carriage return is
// written as "&#13;"; a line feed is written as the file's line end, which reads back as a line
// feed. A reader drops text made of white space only, so every character of such a text is
// written as a character reference.
#include <pugixml.hpp>
#include <string>

namespace shared {

// The file's text for `document`, which holds elements, text and CDATA (nothing else of it is
// written). Works without recursion.
std::string ConfigFileText(const pugi::xml_document& document);

}  // namespace shared
