/*
 * Demangles a type's name into a string, freeing the demangler's buffer, or keeps the raw name on
 * failure.
 */
#include "host/base/service_container.h"

#include <cxxabi.h>

#include <cstdlib>

namespace host {

std::string DemangledTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name != nullptr ? name : type.name();
    std::free(name);
    return text;
}

}  // namespace host
