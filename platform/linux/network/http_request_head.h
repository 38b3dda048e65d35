#pragma once
// The head of an HTTP/1.x request as the loopback listener reads it from a connection: the
// request line and the header lines up to the empty line. Only the method and the target are
// kept; the headers themselves are not needed.
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/network/loopback_listener.h"

namespace platform::linux_adapter {

// Where the head ends in what has arrived (just after its empty line, "\r\n\r\n" or "\n\n"), or
// nothing while it has not ended yet.
std::optional<std::size_t> RequestHeadEnd(std::string_view received);

// The method and target of the request line ("GET /callback/?code=... HTTP/1.1"), or nothing
// when the first line is not a request line (three parts split by single blanks, the last
// "HTTP/...", no control characters).
std::optional<LoopbackRequest> ParseRequestLine(std::string_view head);

// Whether the target's path (before "?" or "#") is `base` or lies below it: "/callback/" covers
// "/callback/" and "/callback/x", and, without its final "/", also "/callback".
bool TargetIsAtOrBelow(std::string_view target, std::string_view base);

}  // namespace platform::linux_adapter
