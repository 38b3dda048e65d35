# lumo_add_test(<name> SOURCES <files...> LIBS <targets...> LABELS <unit|x11|system>
#               [FIXTURES <fixtures...>] [RESOURCE_LOCK <resources...>] [RUN_SERIAL])
# Builds one GoogleTest executable and registers each of its tests with CTest under the label;
# each test needs the named CTest fixtures (for example wine_prefix), and never runs at the same
# time as another test that locks one of the named resources (with RUN_SERIAL, as any other).
function(lumo_add_test name)
    cmake_parse_arguments(ARG "RUN_SERIAL" "" "SOURCES;LIBS;LABELS;FIXTURES;RESOURCE_LOCK" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main lumo_options)
    target_compile_definitions(${name} PRIVATE
        LUMO_FIXTURES_DIR="${LUMO_FIXTURES_DIR}"
        LUMO_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
    set(properties LABELS "${ARG_LABELS}" TIMEOUT 300)
    if(ARG_FIXTURES)
        list(APPEND properties FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
    endif()
    if(ARG_RUN_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties})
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
