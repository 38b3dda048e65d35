#pragma once
// A Wine prefix of one test's own, made fresh in a temporary folder by tests/support/wine-prefix
// (which takes some 20 s). Unlike the tests' shared prefix, no Wine server is kept up for it: as
// in a user's prefix, its server starts with its first program and ends a few seconds after its
// last one.
#include <filesystem>
#include <vector>

#include "tests/support/temp_directory.h"

namespace test_support {

class PrivateWinePrefix {
public:
    // Throws std::runtime_error when the prefix cannot be made.
    PrivateWinePrefix();
    // Ends every Wine process of the prefix, then removes it.
    ~PrivateWinePrefix();
    PrivateWinePrefix(const PrivateWinePrefix&) = delete;
    PrivateWinePrefix& operator=(const PrivateWinePrefix&) = delete;

    // Its canonical path.
    const std::filesystem::path& Path() const { return path_; }

    // The live processes whose WINEPREFIX names it: its Wine server, Wine's own programs and the
    // Windows programs run in it.
    std::vector<int> Processes() const;

private:
    TempDirectory root_{"lumo-wine-prefix"};
    std::filesystem::path path_;
};

}  // namespace test_support
