/*
 * Makes a folder under a random name and removes it with its contents on destruction.
 */
#include "tests/support/temp_directory.h"

#include <random>
#include <string>
#include <system_error>

namespace test_support {

TempDirectory::TempDirectory(std::string_view prefix)
    : TempDirectory(prefix, std::filesystem::temp_directory_path()) {}

TempDirectory::TempDirectory(std::string_view prefix, const std::filesystem::path& parent) {
    std::random_device random;
    for (;;) {
        auto candidate = parent / (std::string(prefix) + "-" + std::to_string(random()));
        // False means that the folder already exists, so another number is tried; other failures
        // throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempDirectory::~TempDirectory() {
    // Keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace test_support
