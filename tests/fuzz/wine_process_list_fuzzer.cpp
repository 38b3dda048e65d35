// The process lister's answer carries the names of whatever programs run in the prefix. Whatever
// it holds, reading it gives a list or nothing with a reason; nothing else escapes and nothing is
// read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/wine/wine_process_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string whyNot;
    platform::linux_detail::ParseWindowsProcessList(
        std::string_view(reinterpret_cast<const char*>(data), size), &whyNot);
    return 0;
}
