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
