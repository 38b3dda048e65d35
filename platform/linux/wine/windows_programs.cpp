/*
 * Looks beside our executable first and in the build's folder second, so a copy there wins.
 */
#include "platform/linux/wine/windows_programs.h"

#include <system_error>

#include "platform/files/paths.h"

namespace platform::linux_detail {

std::optional<std::filesystem::path> WindowsProgramPath(std::string_view fileName) {
    for (const std::filesystem::path& folder :
         {ProgramDirectory(), std::filesystem::path(LUMO_WINDOWS_PROGRAMS_DIR)}) {
        std::error_code error;
        auto program = folder / fileName;
        // With the error argument, a folder that cannot be read counts as not holding the program.
        if (std::filesystem::is_regular_file(program, error)) return program;
    }
    return std::nullopt;
}

}  // namespace platform::linux_detail
