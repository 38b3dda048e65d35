#pragma once
// The names by which the log calls HTTP status codes: "NotFound" for 404, "RequestTimeout" for
// 408, and so on; a code without a name is written in decimal.
#include <string>

namespace host {

std::string HttpStatusName(int status);

}  // namespace host
