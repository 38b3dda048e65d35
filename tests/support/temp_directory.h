#pragma once
// A fresh, empty folder for one test, removed with everything in it when the object goes.
#include <filesystem>
#include <string_view>

namespace test_support {

class TempDirectory {
public:
    explicit TempDirectory(std::string_view prefix = "lumo-test");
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
