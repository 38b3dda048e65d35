#pragma once
// The lines a logger has written so far, read back from its file.
#include <string>
#include <vector>

#include "host/logging/logger.h"
#include "tests/support/file_text.h"

namespace host_test {

template <class TCategory>
std::vector<std::string> LogLines(host::Logger<TCategory>& logger) {
    logger.Flush();
    const std::string text = test_support::ReadFileText(logger.FilePath());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

}  // namespace host_test
