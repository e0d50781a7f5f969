# The warnings gate for our own targets; third-party code is compiled outside it.
add_library(mivo_warnings INTERFACE)
target_compile_options(mivo_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>)
# GCC 12 reports false -Wrestrict positives on std::string concatenation at -O3, and in release
# builds false -Wstringop-overflow and -Warray-bounds ones on the same concatenations once files
# compile in batches.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mivo_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release>>:-Wno-stringop-overflow -Wno-array-bounds>)
endif()
if(MIVO_WERROR)
  target_compile_options(mivo_warnings INTERFACE -Werror)
endif()
