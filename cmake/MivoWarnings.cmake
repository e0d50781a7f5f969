# The warnings gate for our own targets; third-party code is compiled outside it.
add_library(mivo_warnings INTERFACE)
target_compile_options(mivo_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wthread-safety -Wnon-virtual-dtor>
  $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>)
# clang reports the deprecation of std::get_temporary_buffer inside libstdc++ 12's own
# std::stable_sort and std::inplace_merge at every use (later libstdc++ silences it there).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(mivo_warnings INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-declarations>)
endif()
# -Wthread-safety checks only annotated locks: the annotated mutex types and the annotations
# (mivo-base's mivo_threads) come with the gate.
target_link_libraries(mivo_warnings INTERFACE mivo_threads)
if(MIVO_WERROR)
  target_compile_options(mivo_warnings INTERFACE -Werror)
endif()
