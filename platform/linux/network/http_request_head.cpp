/*
 * Works on the text of an HTTP request head without touching a connection: it finds where the head
 * ends, extracts method and target from the first line, and matches a target against a base path.
 */
#include "platform/linux/network/http_request_head.h"

#include <string>

namespace platform::linux_adapter {

std::optional<std::size_t> RequestHeadEnd(std::string_view received) {
    std::optional<std::size_t> end;
    for (std::string_view blank : {"\r\n\r\n", "\n\n"}) {
        if (const std::size_t at = received.find(blank); at != std::string_view::npos) {
            // The earlier end wins: for "A\n\nB\r\n\r\n" the first search gives 8, the second 3,
            // and 3 is returned.
            if (!end || at + blank.size() < *end) end = at + blank.size();
        }
    }
    return end;
}

std::optional<LoopbackRequest> ParseRequestLine(std::string_view head) {
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Control characters have no place in a request line.
    for (char c : line) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return std::nullopt;
    }
    const std::size_t methodEnd = line.find(' ');
    if (methodEnd == std::string_view::npos || methodEnd == 0) return std::nullopt;
    // In "GET /cb HTTP/1.1" the blanks are at 3 and 7, so the target is the three characters from
    // 4.
    const std::size_t targetEnd = line.find(' ', methodEnd + 1);
    if (targetEnd == std::string_view::npos || targetEnd == methodEnd + 1) return std::nullopt;
    const std::string_view version = line.substr(targetEnd + 1);
    if (!version.starts_with("HTTP/") || version.find(' ') != std::string_view::npos)
        return std::nullopt;
    return LoopbackRequest{std::string(line.substr(0, methodEnd)),
                           std::string(line.substr(methodEnd + 1, targetEnd - methodEnd - 1))};
}

bool TargetIsAtOrBelow(std::string_view target, std::string_view base) {
    // Cutting the query first lets "/callback?code=1" match the base "/callback/" through the
    // comparison without the final "/".
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path.starts_with(base)) return true;
    return !base.empty() && base.back() == '/' && path == base.substr(0, base.size() - 1);
}

}  // namespace platform::linux_adapter
