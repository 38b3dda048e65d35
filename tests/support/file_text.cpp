/*
 * Moves whole files in binary mode, so line ends and null bytes pass unchanged, and reports names
 * and permission bits in a form tests can compare.
 */
#include "tests/support/file_text.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace test_support {

std::string ReadFileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFileText(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<std::string> FileNamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator gives no fixed order; sorting makes comparison with a literal list
    // possible.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned FileMode(const std::filesystem::path& file) {
    // The mask drops the file type but keeps set-uid, set-gid and sticky bits, so 04755 stays
    // 04755.
    return static_cast<unsigned>(std::filesystem::symlink_status(file).permissions() &
                                 std::filesystem::perms::mask);
}

}  // namespace test_support
