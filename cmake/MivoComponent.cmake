# Helpers that keep each component's CMakeLists.txt short.
#
#   mivo_add_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#     A static library with public headers in include/ and the warnings gate.
#   mivo_add_test(<name> SOURCES ... [DEPS ...])
#     A GoogleTest executable registered with CTest (discovered per test case); its *_test.cpp
#     files are compiled in batches (mivo_batch_test_files).
#   mivo_batch_test_files(<target> <file>[=<suite>]...)
#     Test files compiled several to a unit, each in a namespace of its own.
#   mivo_add_benchmark(<name> SOURCES ... [DEPS ...])
#     A Google Benchmark executable, run by `make bench`.

# Test code is compiled without optimisation: a test file is built often and run briefly, and the
# optimiser is about a third of its compile time. The code under test keeps the build type's flags.
# Where the test programs are linked without debug information (the default), it is not made.
add_library(mivo_test_code INTERFACE)
target_compile_options(mivo_test_code INTERFACE -O0)
if(NOT (MIVO_DEBUG_INFO OR MIVO_SANITIZE OR MIVO_FUZZ))
  target_compile_options(mivo_test_code INTERFACE -g0)
endif()

# A cold build compiles each library in batches of its files: the headers, templates and inline
# functions that its files share are compiled once a batch instead of once a file. Thirty-two files
# a batch unless BATCH says otherwise (the server's library and its store compile in a tenth less
# CPU time than at sixteen a batch, and in a sixth less at sixteen than at eight).
option(MIVO_UNITY_BUILD "Compile each library's files in batches (one unit per batch)" ON)
function(mivo_use_unity_build target)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  if(NOT ARG_BATCH)
    set(ARG_BATCH 32)
  endif()
  if(MIVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ARG_BATCH})
  endif()
endfunction()

# Test files are batched too (MIVO_TEST_BATCH a unit): each file of a batch is wrapped in a
# namespace of its own, so that the helpers and fixtures that test files keep to themselves, under
# the same names, stay apart (cmake/WriteTestBatch.cmake writes the batches at build time).
# Thirty-two a unit: a batch's own cost (the precompiled header's load, the headers it leaves out,
# the test templates every file instantiates) is about half of a batch of eight, which a larger
# batch pays once (the composed window's suites and the data layer's compile in about two thirds of
# the time at sixteen a unit that they take at eight; the test batches in all take 7 % less CPU
# time at thirty-two than at sixteen).
# mivo_batch_test_files(<target> <file>[=<suite>]...): the files compiled in <target>'s batches; a
# suite's main is renamed for its group's main, a suite's own definitions (the target's property
# MIVO_SUITE_DEFINITIONS_<suite>) hold for its file, and a file that only namespace scope can hold
# (cmake/TestBatchRules.cmake) is compiled alone. Call it in <target>'s own folder.
set(MIVO_TEST_BATCH 32 CACHE STRING "Test files compiled in one unit")
include(TestBatchRules)
function(mivo_batch_test_files target)
  if(NOT MIVO_UNITY_BUILD)
    return()
  endif()
  set(batchable)
  set(declared_types)
  foreach(entry IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" file "${entry}")
    file(READ "${file}" text)
    mivo_test_file_needs_own_unit(alone "${text}")
    # A type is declared a metatype once a unit: a file that may declare one that another file
    # declares too (the same name, however qualified) is compiled alone.
    mivo_test_file_batch_form(form "${text}")
    if(form STREQUAL "declared")
      mivo_test_file_metatypes(types "${text}")
      list(TRANSFORM types REPLACE "[ \t]|[A-Za-z_][A-Za-z0-9_]*::" "")
      foreach(type IN LISTS types)
        if(type IN_LIST declared_types)
          set(alone ON)
        endif()
      endforeach()
      if(NOT alone)
        list(APPEND declared_types ${types})
      endif()
    endif()
    if(NOT alone)
      list(APPEND batchable "${entry}")
    endif()
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  set(script "${PROJECT_SOURCE_DIR}/cmake/WriteTestBatch.cmake")
  set(number 0)
  set(batches)
  # As many batches as MIVO_TEST_BATCH asks for, of even sizes.
  math(EXPR left_batches "(${count} + ${MIVO_TEST_BATCH} - 1) / ${MIVO_TEST_BATCH}")
  while(batchable)
    math(EXPR taken "(${count} + ${left_batches} - 1) / ${left_batches}")
    list(SUBLIST batchable 0 ${taken} entries)
    if(taken EQUAL count)
      set(batchable)
    else()
      list(SUBLIST batchable ${taken} -1 batchable)
    endif()
    math(EXPR count "${count} - ${taken}")
    math(EXPR left_batches "${left_batches} - 1")
    set(files)
    set(suite_definitions)
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "=.*" "" file "${entry}")
      list(APPEND files "${file}")
      # A suite's own definitions (mivo_add_app_test), for its file of the batch.
      if(entry MATCHES "=(.+)$")
        get_property(definitions TARGET ${target} PROPERTY MIVO_SUITE_DEFINITIONS_${CMAKE_MATCH_1})
        if(definitions)
          string(REPLACE ";" "|" definitions "${definitions}")
          list(APPEND suite_definitions "-DDEFINITIONS_${CMAKE_MATCH_1}=${definitions}")
        endif()
      endif()
    endforeach()
    set(batch "${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${number}.cpp")
    string(REPLACE ";" "|" joined "${entries}")
    add_custom_command(OUTPUT "${batch}"
      COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${batch}" "-DENTRIES=${joined}" ${suite_definitions} -P "${script}"
      DEPENDS ${files} "${script}" "${PROJECT_SOURCE_DIR}/cmake/TestBatchRules.cmake"
      COMMENT "Writing test batch ${number} of ${target}"
      VERBATIM)
    set_source_files_properties("${batch}" PROPERTIES SKIP_AUTOGEN ON)
    set_property(SOURCE ${files} TARGET_DIRECTORY ${target} PROPERTY HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE "${batch}")
    list(APPEND batches "${batch}")
    math(EXPR number "${number} + 1")
  endwhile()
  # A command that several targets share waits only for what all of them wait for: with a target of
  # its own that waits for nothing, a batch is written as soon as its files are there, not once
  # every library the tests link is built.
  add_custom_target(${target}_batches DEPENDS ${batches})
endfunction()

function(mivo_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                        PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE mivo_warnings ${ARG_PRIVATE_DEPS})
  mivo_use_unity_build(${target})
endfunction()

# GoogleTest, GoogleMock, the JSON library and the standard headers the tests share, compiled once
# into one precompiled header that every test of mivo_add_test reuses. A header serves only code
# compiled as it was (position-independent executables here), so its owner is a program too.
function(mivo_add_core_test_precompiled_headers)
  find_package(nlohmann_json 3.11 REQUIRED)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/mivo_core_test_pch.cpp"
       CONTENT "// The precompiled header's own program.\nint main() { return 0; }\n")
  add_executable(mivo_core_test_pch "${CMAKE_BINARY_DIR}/mivo_core_test_pch.cpp")
  target_link_libraries(mivo_core_test_pch PRIVATE GTest::gtest GTest::gmock nlohmann_json::nlohmann_json mivo_warnings
                                               mivo_test_code)
  target_precompile_headers(mivo_core_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp> <algorithm> <atomic> <chrono> <filesystem>
    <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string> <thread> <vector>)
endfunction()

function(mivo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main mivo_warnings mivo_test_code)
  target_precompile_headers(${name} REUSE_FROM mivo_core_test_pch)
  set(test_files)
  foreach(source IN LISTS ARG_SOURCES)
    if(source MATCHES "_test\\.cpp$")
      get_filename_component(source "${source}" ABSOLUTE)
      list(APPEND test_files "${source}")
    endif()
  endforeach()
  mivo_batch_test_files(${name} ${test_files})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "${MIVO_TEST_ENVIRONMENT}")
endfunction()

function(mivo_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT MIVO_BUILD_BENCHMARKS)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark mivo_warnings)
  # A renamed library fails the configure instead of leaving a bare -l flag.
  set_property(TARGET ${name} PROPERTY LINK_LIBRARIES_ONLY_TARGETS ON)
  set_property(GLOBAL APPEND PROPERTY MIVO_BENCHMARKS ${name})
endfunction()
