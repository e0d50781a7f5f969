# cmake -DMODULES=<cmake/> -DC_COMPILER=<compiler> -DWORK=<scratch folder> -P CheckAreaLayersTest.cmake
# configures and builds, with Ninja, a small tree of three areas (MivoLow, MivoMid, MivoHigh, lowest
# first; each exports its own folder, Mid links Low) once per case, the case's CMake lines added after
# the areas and its C lines to Mid's source, and fails when a case's verdict is not the expected one:
# "pass", or a failed configure or build whose output holds the expected words (the check that fired).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CaseTable.cmake")
file(REMOVE_RECURSE "${WORK}")

# name | expected | CMake lines for the top folder, then "@@" and C lines for Mid's source (\n for a
# line break, <semicolon> for ";", <dollar> for "$" before a variable's name)
set(door "target_link_libraries(MivoMid PRIVATE")
set(cases
  "clean tree|pass|@@"
  "plain link upwards|links MivoHigh|${door} MivoHigh)@@"
  "link inside a generator expression|links MivoHigh|${door} $<BUILD_INTERFACE:MivoHigh>)@@"
  "link under a condition|links MivoHigh|${door} $<$<BOOL:1>:MivoHigh>)@@"
  "link by the library's file|links MivoHigh|${door} $<TARGET_FILE:MivoHigh>)@@"
  "link by an alias|links MivoHigh|add_library(HighAlias ALIAS MivoHigh)\n${door} $<BUILD_INTERFACE:HighAlias>)@@"
  "link through a helper below every area|links MivoHigh|add_library(helper INTERFACE)\ntarget_link_libraries(helper INTERFACE MivoHigh)\n${door} helper)@@"
  "include folder of the application|holds the headers of MivoHigh|target_include_directories(MivoMid PRIVATE <dollar>{PROJECT_SOURCE_DIR}/Mivo)@@"
  "include folder of a higher area|holds the headers of MivoHigh|target_include_directories(MivoMid PRIVATE <dollar>{PROJECT_SOURCE_DIR}/Mivo/High)@@"
  "exported root of a higher area|holds the headers of MivoHigh|target_include_directories(MivoMid PRIVATE $<TARGET_PROPERTY:MivoHigh,INTERFACE_INCLUDE_DIRECTORIES>)@@"
  "header by a path from the source|a header of MivoHigh|@@#include \"../High/High.h\""
  "header through a link of its own|a header of MivoHigh|file(MAKE_DIRECTORY <dollar>{CMAKE_BINARY_DIR}/side)\nfile(CREATE_LINK <dollar>{PROJECT_SOURCE_DIR}/Mivo/High <dollar>{CMAKE_BINARY_DIR}/side/High SYMBOLIC)\ntarget_include_directories(MivoMid PRIVATE <dollar>{CMAKE_BINARY_DIR}/side)@@#include \"High/High.h\""
  "header of a lower area by a path|pass|@@#include \"../Low/Low.h\"")

# The tree: an area is a folder of one header and one source, exporting its folder alone.
set(tree "${WORK}/tree")
foreach(area IN ITEMS Low Mid High)
  file(WRITE "${tree}/Mivo/${area}/${area}.h" "int ${area}(void);\n")
  file(WRITE "${tree}/Mivo/${area}/CMakeLists.txt" "mivo_fixture_area(${area})\n")
endforeach()
file(WRITE "${tree}/Mivo/CMakeLists.txt" [=[
function(mivo_fixture_area area)
  add_library(Mivo${area} STATIC ${area}.c)
  set(root "${CMAKE_BINARY_DIR}/include/Mivo${area}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT IS_SYMLINK "${root}/${area}")
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${area}" SYMBOLIC)
  endif()
  target_include_directories(Mivo${area} PUBLIC "${root}")
  target_link_libraries(Mivo${area} PRIVATE gate)
endfunction()
add_subdirectory(Low)
add_subdirectory(Mid)
target_link_libraries(MivoMid PRIVATE MivoLow)
add_subdirectory(High)
]=])
file(WRITE "${tree}/Mivo/Low/Low.c" "#include \"Low/Low.h\"\nint Low(void) { return 1; }\n")
file(WRITE "${tree}/Mivo/High/High.c" "#include \"High/High.h\"\nint High(void) { return 3; }\n")

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  string(REPLACE "<dollar>" "$" text "${text}")
  string(FIND "${text}" "@@" split)
  string(SUBSTRING "${text}" 0 ${split} cmake_lines)
  math(EXPR split "${split} + 2")
  string(SUBSTRING "${text}" ${split} -1 c_lines)
  file(WRITE "${tree}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(AreaLayersFixture LANGUAGES C)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
list(APPEND CMAKE_MODULE_PATH \"${MODULES}\")
include(CheckAreaLayers)
add_library(gate INTERFACE)
add_subdirectory(Mivo)
${cmake_lines}
cmake_language(DEFER CALL mivo_check_area_layers GATE gate AREAS MivoLow MivoMid MivoHigh)
")
  file(WRITE "${tree}/Mivo/Mid/Mid.c" "#include \"Low/Low.h\"\n#include \"Mid/Mid.h\"\n${c_lines}\nint Mid(void) { return Low() + 1; }\n")
  # One build folder for every case: its compiler is found once, and each case's build makes the
  # checks' stamps anew.
  set(build "${WORK}/build")
  file(REMOVE "${build}/area-layers/links-and-folders.stamp" "${build}/area-layers/headers.stamp")
  mivo_build_case("${tree}" "${build}" "${C_COMPILER}"
                  "${build}/area-layers/links-and-folders.stamp;${build}/area-layers/headers.stamp")
  math(EXPR index "${index} + 1")
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases went wrong")
endif()
