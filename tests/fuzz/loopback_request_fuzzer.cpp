// The login listener reads request heads that any local user can send. Whatever arrives, the
// head's end lies within what arrived, and a request line that reads gives a method and a target
// without blanks or line ends, both found in the bytes as they came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/network/http_request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto end = platform::linux_adapter::RequestHeadEnd(bytes); end && *end > bytes.size())
        std::abort();
    const auto request = platform::linux_adapter::ParseRequestLine(bytes);
    if (!request) return 0;
    for (const std::string_view part :
         {std::string_view(request->Method), std::string_view(request->Target)}) {
        if (part.empty() || part.find_first_of(" \r\n") != std::string_view::npos) std::abort();
        if (bytes.find(part) == std::string_view::npos) std::abort();
    }
    platform::linux_adapter::TargetIsAtOrBelow(request->Target, "/callback/");
    return 0;
}
