# cmake -DWRAPPER_IN=<moc-lean.in> -DLEAN=<the build's moc-lean> -DMOC=<moc> -DINFO=<an area's
# AutogenInfo.json> -DHEADER=<a header of that area> -DWORK=<scratch folder> -P LeanMocTest.cmake
# checks which arguments the wrapper passes on (over a stand-in moc that prints them), then that
# the build's wrapper gives the header the same code and metatypes as moc given every directory.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CaseTable.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(failures 0)

file(WRITE "${WORK}/print-arguments" "#!/bin/sh\nprintf '%s ' \"$@\"\n")
file(CHMOD "${WORK}/print-arguments" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(MOC_REAL "${WORK}/print-arguments")
set(MOC_KEEP_SOURCE /src)
set(MOC_KEEP_BINARY /src/build)
set(MOC_KEEP_QT_HEADERS /qt/include)
set(MOC_KEEP_QT_MKSPECS /qt/mkspecs)
configure_file("${WRAPPER_IN}" "${WORK}/moc-lean" @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# name | what the stand-in moc is given | what the wrapper is given (arguments apart by spaces)
set(cases
  "the trees and Qt's directories|-I/src -I/src/Mivo/Data -I/src/build/Mivo/include -I/qt/include/QtCore -I/qt/mkspecs/linux-g++ a.hpp|-I/src -I/src/Mivo/Data -I/src/build/Mivo/include -I/qt/include/QtCore -I/qt/mkspecs/linux-g++ a.hpp"
  "the compiler's and other libraries' directories|a.hpp|-I/usr/include -I/usr/include/c++/12 -I/usr/lib/llvm-19/lib/clang/19/include -I/usr/include/qcoro6 a.hpp"
  "a name that only begins like a tree|a.hpp|-I/src2 -I/qt/include2 a.hpp"
  "other options in their order|--include p.h -DX=1 -o out.moc --output-json a.hpp|--include p.h -I/usr/include -DX=1 -o out.moc --output-json a.hpp"
  "-I apart and a response file|-I /usr/include @more.rsp|-I /usr/include @more.rsp")
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  separate_arguments(arguments UNIX_COMMAND "${text}")
  execute_process(COMMAND "${WORK}/moc-lean" ${arguments} OUTPUT_VARIABLE given RESULT_VARIABLE result)
  string(STRIP "${given}" given)
  if(NOT result EQUAL 0 OR NOT given STREQUAL expected)
    message(SEND_ERROR "${name}: moc was given \"${given}\" (exit ${result}), expected \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# The same code and metatypes as moc that reads every directory.
file(READ "${INFO}" info)
set(arguments "")
foreach(key MOC_INCLUDES MOC_DEFINITIONS)
  string(JSON count LENGTH "${info}" ${key})
  math(EXPR last "${count} - 1")
  set(prefix -I)
  if(key STREQUAL MOC_DEFINITIONS)
    set(prefix -D)
  endif()
  foreach(index RANGE ${last})
    string(JSON value GET "${info}" ${key} ${index})
    list(APPEND arguments "${prefix}${value}")
  endforeach()
endforeach()
string(JSON predefs GET "${info}" MOC_PREDEFS_FILE)
list(APPEND arguments --include "${predefs}" --output-json)
foreach(program IN ITEMS MOC LEAN)
  execute_process(COMMAND "${${program}}" ${arguments} -o "${WORK}/${program}.moc" "${HEADER}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} failed on ${HEADER}: ${errors}")
  endif()
  file(READ "${WORK}/${program}.moc" code_${program})
  file(READ "${WORK}/${program}.moc.json" types_${program})
endforeach()
if(NOT code_MOC STREQUAL code_LEAN OR NOT types_MOC STREQUAL types_LEAN)
  message(SEND_ERROR "the wrapper's moc output for ${HEADER} differs from moc's (${WORK}/MOC.moc, ${WORK}/LEAN.moc)")
  math(EXPR failures "${failures} + 1")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} checks went wrong")
endif()
