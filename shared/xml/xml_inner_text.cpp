#include "shared/xml/xml_inner_text.h"

namespace shared {

std::string InnerText(const pugi::xml_node& element) {
    std::string text;
    for (pugi::xml_node node = element.first_child(); node;) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            text += node.value();
        } else if (node.type() == pugi::node_element && node.first_child()) {
            node = node.first_child();
            continue;
        }
        // On to the next node in document order that lies below `element`.
        while (!node.next_sibling()) {
            node = node.parent();
            if (node == element) return text;
        }
        node = node.next_sibling();
    }
    return text;
}

}  // namespace shared
