# Small Windows programs of ours, cross-built with mingw-w64 in the normal build. They run under
# Wine inside the game's prefix where our native program cannot reach (named pipes, Windows
# process ids).
#
# lumo_add_windows_program(<target> OUTPUT <file.exe> SOURCES <files...> [LIBS <mingw libs...>])
# Builds ${LUMO_WINDOWS_PROGRAMS_DIR}/<file.exe> (which may name a subfolder) as part of `all`.
# The programs are linked statically, so they need nothing from the prefix but Wine's own system
# libraries.
find_program(LUMO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ REQUIRED)
set(LUMO_WINDOWS_PROGRAMS_DIR "${CMAKE_BINARY_DIR}/windows" CACHE INTERNAL
    "Where the cross-built Windows programs are written")

function(lumo_add_windows_program target)
    cmake_parse_arguments(ARG "" "OUTPUT" "SOURCES;LIBS" ${ARGN})
    set(output "${LUMO_WINDOWS_PROGRAMS_DIR}/${ARG_OUTPUT}")
    get_filename_component(output_dir "${output}" DIRECTORY)
    set(sources "")
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(path "${source}" ABSOLUTE)
        list(APPEND sources "${path}")
    endforeach()
    set(flags -std=c++20 -O2 -Wall -Wextra -static -I${PROJECT_SOURCE_DIR})
    if(LUMO_WERROR)
        list(APPEND flags -Werror)
    endif()
    set(libs "")
    foreach(lib IN LISTS ARG_LIBS)
        list(APPEND libs -l${lib})
    endforeach()
    add_custom_command(
        OUTPUT "${output}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
        COMMAND ${LUMO_MINGW_CXX} ${flags} -MD -MF "${output}.d" -o "${output}" ${sources} ${libs}
        DEPENDS ${sources}
        DEPFILE "${output}.d"
        COMMENT "Cross-building ${ARG_OUTPUT}"
        VERBATIM COMMAND_EXPAND_LISTS)
    add_custom_target(${target} ALL DEPENDS "${output}")
endfunction()
