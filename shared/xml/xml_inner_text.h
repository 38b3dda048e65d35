#pragma once
// The inner text of an XML element, as a document model gives it: the text and CDATA of all its
// descendants in document order.
#include <pugixml.hpp>
#include <string>

namespace shared {

// Walks the element's descendants without recursion, so a file of any depth is safe.
std::string InnerText(const pugi::xml_node& element);

}  // namespace shared
