# One row of a script test's case table, "name|expected|text": sets `name`, `expected` and `text`
# in the caller's scope, with "\n" in the text read as a line break and "<semicolon>" as ";" (which
# would split the list).
macro(mivo_read_case row)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|(.*)$" parsed "${row}")
  set(name "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  string(REPLACE "\\n" "\n" text "${CMAKE_MATCH_3}")
  string(REPLACE "<semicolon>" ";" text "${text}")
endmacro()

# Configures and builds the fixture tree `tree` in `build` (Ninja, the C compiler `compiler`) and
# judges the case read last (`name`, `expected`, `text`): right when it is to "pass" and built with
# every file of the list `stamps` made, or when it failed with the expected words in its output. A
# wrong case is named and counted in the caller's `failures`.
function(mivo_build_case tree build compiler stamps)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${tree}" -B "${build}" -G Ninja -DCMAKE_C_COMPILER=${compiler}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" RESULT_VARIABLE result OUTPUT_VARIABLE built
                    ERROR_VARIABLE built)
    string(APPEND output "${built}")
  endif()
  set(right FALSE)
  if(expected STREQUAL "pass")
    if(result EQUAL 0)
      set(right TRUE)
      foreach(stamp IN LISTS stamps)
        if(NOT EXISTS "${stamp}")
          set(right FALSE)
        endif()
      endforeach()
    endif()
  else()
    string(FIND "${output}" "${expected}" found)
    if(NOT result EQUAL 0 AND found GREATER -1)
      set(right TRUE)
    endif()
  endif()
  if(NOT right)
    message(SEND_ERROR "${name}: expected ${expected}, got exit ${result}\n${text}\n${output}")
    math(EXPR counted "${failures} + 1")
    set(failures ${counted} PARENT_SCOPE)
  endif()
endfunction()
