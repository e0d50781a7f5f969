# cmake -DMODULES=<cmake/> -DC_COMPILER=<compiler> -DWORK=<scratch folder> -P CheckIncludeCirclesTest.cmake
# configures and builds, with Ninja, a small tree once per case: one library compiling every .c of
# the case's files, which search the tree's top and a folder linked to its lib/ as "Linked", with the
# case's known circles; and fails when a case's verdict is not the expected one: "pass", or a failed
# build whose output holds the expected words.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CaseTable.cmake")
file(REMOVE_RECURSE "${WORK}")

# name | expected | the case's files, "path=text" separated by "@@" (\n for a line break); a file
# named known.txt is the list of known circles.
set(once "#pragma once\n")
set(cases
  "headers in a line|pass|lib/a.h=${once}@@lib/b.h=${once}#include \"lib/a.h\"@@lib/b.c=#include \"lib/b.h\""
  "two headers|2 components include each other in a circle (lib/a lib/b)|lib/a.h=${once}#include \"b.h\"@@lib/b.h=${once}#include \"a.h\"@@lib/a.c=#include \"lib/a.h\""
  "a source and the header of another|lib/a.c includes lib/b.h|lib/a.h=${once}@@lib/a.c=#include \"lib/a.h\"\n#include \"lib/b.h\"@@lib/b.h=${once}#include \"lib/a.h\""
  "three across folders|3 components include each other in a circle (lib/a lib/c other/b)|lib/a.h=${once}#include \"other/b.h\"@@other/b.h=${once}#include <lib/c.h>@@lib/c.h=${once}#include \"lib/a.h\"@@lib/a.c=#include \"lib/a.h\""
  "through a path from the including file|(lib/a other/b)|lib/a.h=${once}#include \"../other/b.h\"@@other/b.h=${once}#include \"lib/a.h\"@@lib/a.c=#include \"lib/a.h\""
  "through a linked folder|(lib/a lib/b)|lib/a.h=${once}#include \"Linked/b.h\"@@lib/b.h=${once}#include \"lib/a.h\"@@lib/a.c=#include \"lib/a.h\""
  "a line under #if 0|pass|lib/a.h=${once}#include \"lib/b.h\"@@lib/b.h=${once}#if 0 // kept for later\n#include \"lib/a.h\"\n#else\n#include \"lib/c.h\"\n#endif@@lib/c.h=${once}@@lib/a.c=#include \"lib/a.h\""
  "a line after #if 0|(lib/a lib/b)|lib/a.h=${once}#include \"lib/b.h\"@@lib/b.h=${once}#if 0\n#else\n#include \"lib/a.h\"\n#endif@@lib/a.c=#include \"lib/a.h\""
  "a line in a comment|pass|lib/a.h=${once}#include \"lib/b.h\"@@lib/b.h=${once}/* once:\n#include \"lib/a.h\"\n*/@@lib/a.c=#include \"lib/a.h\""
  "the same name in another folder|pass|lib/a.h=${once}#include \"b.h\"@@lib/b.h=${once}@@other/b.h=${once}#include \"lib/a.h\"@@lib/a.c=#include \"lib/a.h\"@@other/b.c=#include \"other/b.h\""
  "a known circle|pass|known.txt=# a comment\nlib/a lib/b@@lib/a.h=${once}#include \"b.h\"@@lib/b.h=${once}#include \"a.h\"@@lib/a.c=#include \"lib/a.h\""
  "a known circle grown|(lib/a lib/b lib/c)|known.txt=lib/a lib/b@@lib/a.h=${once}#include \"b.h\"@@lib/b.h=${once}#include \"c.h\"@@lib/c.h=${once}#include \"a.h\"@@lib/a.c=#include \"lib/a.h\"")

set(tree "${WORK}/tree")
set(build "${WORK}/build")
set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/known.txt" "")
  string(REPLACE "@@" ";" files "${text}")
  foreach(file IN LISTS files)
    string(FIND "${file}" "=" split)
    string(SUBSTRING "${file}" 0 ${split} path)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${file}" ${split} -1 content)
    file(WRITE "${tree}/${path}" "${content}\n")
  endforeach()
  file(GLOB_RECURSE sources RELATIVE "${tree}" "${tree}/*.c")
  file(WRITE "${tree}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(IncludeCirclesFixture LANGUAGES C)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
list(APPEND CMAKE_MODULE_PATH \"${MODULES}\")
include(CheckIncludeCircles)
file(MAKE_DIRECTORY \"\${CMAKE_BINARY_DIR}/side\")
if(NOT IS_SYMLINK \"\${CMAKE_BINARY_DIR}/side/Linked\")
  file(CREATE_LINK \"\${PROJECT_SOURCE_DIR}/lib\" \"\${CMAKE_BINARY_DIR}/side/Linked\" SYMBOLIC)
endif()
add_library(fixture STATIC ${sources})
target_include_directories(fixture PRIVATE \"\${PROJECT_SOURCE_DIR}\" \"\${CMAKE_BINARY_DIR}/side\")
mivo_check_include_circles(KNOWN \"\${PROJECT_SOURCE_DIR}/known.txt\")
")
  # One build folder for every case: its compiler is found once, and each case's build makes the
  # check's stamp anew.
  file(REMOVE "${build}/include-circles.stamp")
  mivo_build_case("${tree}" "${build}" "${C_COMPILER}" "${build}/include-circles.stamp")
  math(EXPR index "${index} + 1")
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases went wrong")
endif()
