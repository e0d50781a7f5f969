# mivo_check_include_circles(KNOWN <file>): the build refuses components of ours (a header with the
# source of its name) that include each other in a circle, within an area or across, judged on the
# includes the compiler resolved (Ninja's deps log for the objects the compile commands name) rather
# than on how a line is spelled; cmake/check_include_circles.py says how. Circles listed in KNOWN
# pass while they stay as listed. It runs once every compiled target of ours is built; call it once
# every target is defined, in the top folder.
include(CheckAreaLayers) # _mivo_targets_below
set(_mivo_include_circles_script "${CMAKE_CURRENT_LIST_DIR}/check_include_circles.py")

function(mivo_check_include_circles)
  cmake_parse_arguments(ARG "" "KNOWN" "" ${ARGN})
  if(NOT (CMAKE_GENERATOR MATCHES "Ninja" AND CMAKE_EXPORT_COMPILE_COMMANDS))
    return()
  endif()
  _mivo_targets_below(targets "${PROJECT_SOURCE_DIR}")
  set(compiled)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$|^EXECUTABLE$")
      list(APPEND compiled ${target})
    endif()
  endforeach()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(stamp "${CMAKE_BINARY_DIR}/include-circles.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND Python3::Interpreter "${_mivo_include_circles_script}" "${PROJECT_SOURCE_DIR}" "${ARG_KNOWN}"
            "${stamp}" "${CMAKE_BINARY_DIR}/.ninja_deps" "${CMAKE_BINARY_DIR}/compile_commands.json"
    DEPENDS ${compiled} "${ARG_KNOWN}" "${_mivo_include_circles_script}"
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_area_layers.py" "${CMAKE_BINARY_DIR}/compile_commands.json"
    COMMENT "Checking that no headers of ours include each other in a circle"
    VERBATIM)
  add_custom_target(mivo_include_circles ALL DEPENDS "${stamp}")
endfunction()
