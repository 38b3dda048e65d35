#pragma once
// A user's data folder that other users may write (0777, not sticky), and beside it a private
// folder of the user's own that holds the same layout, for the tests of links another user
// plants in the data folder: a link planted at a name in the data folder leads to the same name
// in the private folder, where a file of the user's waits to be overwritten.
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_directory.h"

namespace test_support {

class OpenDataRoot {
public:
    OpenDataRoot();

    // The data folder: open to everybody.
    const std::filesystem::path& Data() const { return data_; }
    // The private folder (0700) the planted links lead into.
    const std::filesystem::path& Elsewhere() const { return elsewhere_; }

    // Makes each folder of the data folder on the way to `below` (a relative path; the last name
    // not included), as a folder of this user's own that everybody may write.
    void OpenWayTo(const std::filesystem::path& below) const;

    // As user `uid`: moves whatever is at `below` in the data folder aside and puts there a link to
    // `below` in the private folder. True when it was done.
    bool PlantLink(uid_t uid, const std::filesystem::path& below) const;

    // A file of this user's own in the private folder at `below`, open to this user only
    // (0600), its folders made on the way.
    void WriteVictim(const std::filesystem::path& below, const std::string& text) const;

private:
    TempDirectory root_{"lumo-open-data"};
    std::filesystem::path data_;
    std::filesystem::path elsewhere_;
};

}  // namespace test_support
