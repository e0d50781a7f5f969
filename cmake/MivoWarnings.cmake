# The warnings gate for our own targets; third-party code is compiled outside it.
add_library(mivo_warnings INTERFACE)
target_compile_options(mivo_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>)
if(MIVO_WERROR)
  target_compile_options(mivo_warnings INTERFACE -Werror)
endif()
