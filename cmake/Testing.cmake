# lumo_add_test(<name> SOURCES <files...> LIBS <targets...> LABELS <unit|x11|system>)
# Builds one GoogleTest executable and registers each of its tests with CTest under the label.
function(lumo_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main lumo_options)
    target_compile_definitions(${name} PRIVATE
        LUMO_FIXTURES_DIR="${LUMO_FIXTURES_DIR}"
        LUMO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
endfunction()

# lumo_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(lumo_add_fuzzer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT LUMO_BUILD_FUZZ)
        return()
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} lumo_options)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
