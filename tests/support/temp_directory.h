#pragma once
// A fresh, empty folder for one test, removed with everything in it when the object goes.
#include <filesystem>
#include <string_view>

namespace test_support {

class TempDirectory {
public:
    explicit TempDirectory(std::string_view prefix = "lumo-test");
    // In `parent` instead of the system's folder for temporary files.
    TempDirectory(std::string_view prefix, const std::filesystem::path& parent);
    ~TempDirectory();

    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return path_ / child;
    }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
