#pragma once
// Names of the overlay's pipe: "Vorlum-" followed by a new random GUID written as 32 lower-case
// hexadecimal digits without separators.
#include <string>

namespace host {

std::string NewPipeName();

}  // namespace host
