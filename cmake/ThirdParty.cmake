# Libraries built from sources that scripts/bootstrap fetches into third_party/.
# Their compiles stay outside the warnings gate and carry no debug information.

set(MIVO_THIRD_PARTY "${CMAKE_SOURCE_DIR}/third_party")
find_package(OpenSSL 3 REQUIRED)
find_package(Threads REQUIRED)

# SQLCipher (SQLite with FTS5 and an OpenSSL codec); the one SQLite of every process.
set(_sqlcipher_dir "${MIVO_THIRD_PARTY}/sqlcipher-amalgamation")
if(NOT EXISTS "${_sqlcipher_dir}/sqlite3.c")
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/bootstrap")
endif()
add_library(sqlcipher STATIC "${_sqlcipher_dir}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${_sqlcipher_dir}")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC SQLITE_TEMP_STORE=2 SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS5
  PRIVATE _GNU_SOURCE HAVE_STDINT_H=1 HAVE_USLEEP=1 SQLCIPHER_CRYPTO_OPENSSL
          # No allocation statistics: they take one process-wide lock on every allocation.
          SQLITE_DEFAULT_MEMSTATUS=0
          # Read states to compare (the store keeps search orders for the state they were read from).
          SQLITE_ENABLE_SNAPSHOT
          SQLITE_EXTRA_INIT=sqlcipher_extra_init SQLITE_EXTRA_SHUTDOWN=sqlcipher_extra_shutdown)
# SQLite calls its built-in extensions' entry points through one cast function pointer type, which
# the sanitizers' function check reports at every open.
target_compile_options(sqlcipher PRIVATE -w -g0 $<$<CONFIG:Debug>:-O1> $<$<BOOL:${MIVO_SANITIZE}>:-fno-sanitize=function>)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)

# BLAKE3, the official C implementation with its x86 SIMD back ends.
set(_blake3_dir "${MIVO_THIRD_PARTY}/blake3")
if(NOT EXISTS "${_blake3_dir}/blake3.h")
  message(FATAL_ERROR "BLAKE3 sources missing: run scripts/bootstrap")
endif()
add_library(blake3 STATIC
  "${_blake3_dir}/blake3.c" "${_blake3_dir}/blake3_dispatch.c" "${_blake3_dir}/blake3_portable.c")
target_include_directories(blake3 SYSTEM PUBLIC "${_blake3_dir}")
target_compile_options(blake3 PRIVATE -w -g0)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  set(_blake3_simd
    blake3_sse2.c "-msse2"
    blake3_sse41.c "-msse4.1"
    blake3_avx2.c "-mavx2"
    blake3_avx512.c "-mavx512f -mavx512vl")
  while(_blake3_simd)
    list(POP_FRONT _blake3_simd _file _flags)
    target_sources(blake3 PRIVATE "${_blake3_dir}/${_file}")
    set_source_files_properties("${_blake3_dir}/${_file}" PROPERTIES COMPILE_OPTIONS "${_flags}")
  endwhile()
  set_source_files_properties("${_blake3_dir}/blake3_avx512.c" PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512vl")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  target_sources(blake3 PRIVATE "${_blake3_dir}/blake3_neon.c")
  target_compile_definitions(blake3 PRIVATE BLAKE3_USE_NEON=1)
else()
  target_compile_definitions(blake3 PRIVATE BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
