# mivo_library_soname(<variable> <library> [HINTS <dirs>...]): the soname of a shared library found
# on this machine (libfoo.so.N), for code that loads it at its first use instead of linking it.
function(mivo_library_soname variable library)
  cmake_parse_arguments(ARG "" "" "HINTS" ${ARGN})
  find_library(MIVO_${library}_LIBRARY ${library} HINTS ${ARG_HINTS} REQUIRED)
  file(REAL_PATH "${MIVO_${library}_LIBRARY}" library_file)
  get_filename_component(library_file "${library_file}" NAME)
  string(REGEX REPLACE "^(lib[^.]+\\.so\\.[0-9]+).*$" "\\1" soname "${library_file}")
  set(${variable} "${soname}" PARENT_SCOPE)
endfunction()
