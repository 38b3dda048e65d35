# Compiler options shared by every target of the project.
add_library(lumo_options INTERFACE)
target_compile_options(lumo_options INTERFACE -Wall -Wextra)
if(LUMO_WERROR)
    target_compile_options(lumo_options INTERFACE -Werror)
endif()
# GCC 12 at -O3 reports overlapping copies inside std::string's own concatenation and
# assignment that cannot happen (GCC bug 105329); the warning would stop Release builds.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(lumo_options INTERFACE -Wno-restrict)
endif()
if(LUMO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(LUMO_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "LUMO_BUILD_FUZZ needs clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Where the tests find the shared fixtures (outside the repository) and our own small data.
get_filename_component(LUMO_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared" ABSOLUTE)
set(LUMO_FIXTURES_DIR "${LUMO_SHARED_DIR}/fixtures" CACHE PATH "Reference fixtures")
