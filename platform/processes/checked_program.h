#pragma once
// Port: a program file checked before it is started. A program is started by its path, so what
// starts is the file that was checked only when nobody else can change where that path leads in
// between: the program must lie on a path that only this user and root can change (every folder
// on it from the root is this user's or root's and no other account may write it, a sticky
// folder such as /tmp passed only on to an entry of ours that is there already; no link on the
// way is another user's), and be a regular file of this user's or root's that no other account
// may write. Whatever is at its name is looked at without blocking: a FIFO or a device is refused
// at once, never waited on.
#include <filesystem>
#include <stdexcept>

namespace platform {

// The program may not be started; what() says why, naming it.
class ProgramRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CheckedProgram {
    // The absolute path it was checked by, to start it by: as named, with this user's own
    // links on the way (each judged with the folders it leads through), so the program sees
    // itself where it was put.
    std::filesystem::path Path;
    // Whether it is a Windows program (its file starts with "MZ"), run under Wine.
    bool IsWindowsProgram = false;
};

// Checks the program at `program` (relative to the working folder unless absolute). Throws
// ProgramRefused when it is missing, not a regular file, or lies where another user could change
// it or swap it for another.
CheckedProgram CheckProgram(const std::filesystem::path& program);

}  // namespace platform
