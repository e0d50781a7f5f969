# llama.cpp (fetched by scripts/bootstrap): the `llama` library with ggml's CPU backend only, and
# `mivo_llama_jinja`, the template engine chat templates are rendered with. Nothing else of its
# tree is built. The compiles stay outside our warnings gate and carry no debug information.

set(_llama_dir "${MIVO_THIRD_PARTY}/llama.cpp")
if(NOT EXISTS "${_llama_dir}/include/llama.h")
  message(FATAL_ERROR "llama.cpp sources missing: run scripts/bootstrap")
endif()

# Portable x86-64 code (AVX2/FMA/F16C, not -march=native) so a build runs on another machine.
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_BACKEND_DL OFF CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)
set(GGML_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
foreach(_backend CUDA HIP MUSA METAL VULKAN SYCL OPENCL CANN KOMPUTE RPC WEBGPU ZDNN)
  set(GGML_${_backend} OFF CACHE BOOL "" FORCE)
endforeach()
set(LLAMA_BUILD_COMMON OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_TOOLS OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_APP OFF CACHE BOOL "" FORCE)
set(LLAMA_BUILD_MTMD OFF CACHE BOOL "" FORCE)
set(LLAMA_OPENSSL OFF CACHE BOOL "" FORCE)
set(LLAMA_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(LLAMA_FATAL_WARNINGS OFF CACHE BOOL "" FORCE)

set(_llama_shared ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
add_subdirectory("${_llama_dir}" "${CMAKE_BINARY_DIR}/third_party/llama.cpp" EXCLUDE_FROM_ALL SYSTEM)
set(BUILD_SHARED_LIBS ${_llama_shared})
foreach(_target llama ggml ggml-base ggml-cpu)
  if(TARGET ${_target})
    # ggml sizes its graphs by offsetting a null pointer and calls its row converters through a
    # pointer of another type; UBSan would stop at both.
    target_compile_options(${_target} PRIVATE -w -g0 $<$<BOOL:${MIVO_SANITIZE}>:-fno-sanitize=pointer-overflow,function>)
  endif()
endforeach()
# Its hundred and fifty model files share one heavy set of headers: compiled in batches, they cost
# a seventh of their time, and at thirty-two a batch two thirds of what they cost at eight. Two
# files define a helper of the same name as another file's.
mivo_use_unity_build(llama BATCH 32)
set_source_files_properties("${_llama_dir}/src/models/gemma4.cpp" "${_llama_dir}/src/llama-kv-cache-dsv4.cpp"
                            TARGET_DIRECTORY llama PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The Jinja engine of llama.cpp's common library, without the rest of that library (HTTP client,
# argument parsing, samplers): what rendering a model's chat template needs.
set(_llama_common "${_llama_dir}/common")
add_library(mivo_llama_jinja STATIC
  "${_llama_common}/jinja/lexer.cpp" "${_llama_common}/jinja/parser.cpp"
  "${_llama_common}/jinja/runtime.cpp" "${_llama_common}/jinja/value.cpp"
  "${_llama_common}/jinja/string.cpp" "${_llama_common}/jinja/caps.cpp"
  "${_llama_common}/json.cpp" "${_llama_common}/unicode.cpp")
target_include_directories(mivo_llama_jinja SYSTEM PUBLIC "${_llama_common}")
target_include_directories(mivo_llama_jinja SYSTEM PRIVATE "${_llama_dir}/vendor")
target_compile_options(mivo_llama_jinja PRIVATE -w -g0)
# The engine's files share the JSON library's templates: in one batch they cost two thirds of their
# time. json.cpp specialises members that the other files instantiate, so it is compiled alone.
mivo_use_unity_build(mivo_llama_jinja BATCH 16)
set_source_files_properties("${_llama_common}/json.cpp" TARGET_DIRECTORY mivo_llama_jinja
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
target_link_libraries(mivo_llama_jinja PUBLIC ggml)
