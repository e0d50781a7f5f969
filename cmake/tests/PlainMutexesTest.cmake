# cmake -DCHECK=<scripts/plain-mutexes> -DCXX=<compiler> -DWORK=<scratch folder> -P PlainMutexesTest.cmake
# runs the plain-mutex check once over a compile database of one source per case and fails when a
# case's source is named and should not be, or should be and is not.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CaseTable.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/mivo_base")

# name | expected (pass/fail) | the source after its includes (\n for a line break, <semicolon> for ";")
set(cases
  "two members in one declaration|fail|struct S { std::mutex a, b<semicolon> }<semicolon>"
  "from the global namespace|fail|struct S { ::std::mutex m<semicolon> }<semicolon>"
  "through an alias|fail|using Lock = std::mutex<semicolon>\nstruct S { Lock m<semicolon> }<semicolon>"
  "through a typedef, over two lines|fail|typedef std::shared_mutex Shared<semicolon>\nstruct S {\n  Shared\n      m<semicolon>\n}<semicolon>"
  "condition variable|fail|struct S { std::condition_variable_any ready<semicolon> }<semicolon>"
  "array of mutexes|fail|struct S { std::recursive_mutex m[2]<semicolon> }<semicolon>"
  "static variable|fail|void f() { static std::timed_mutex m<semicolon> (void)m<semicolon> }"
  "held by a template|fail|template <typename T> struct Holder { T held<semicolon> }<semicolon>\nHolder<std::mutex> h<semicolon>"
  "locks and pointers|pass|struct S {\n  std::mutex* m = nullptr<semicolon>\n  std::unique_lock<std::mutex> lock<semicolon>\n}<semicolon>"
  "the annotated wrapper|pass|#include \"mivo_base/mutex.hpp\"\nmivo_base::Mutex m<semicolon>")
file(WRITE "${WORK}/mivo_base/mutex.hpp"
     "#pragma once\n#include <mutex>\nnamespace mivo_base {\nstruct Mutex {\n  std::mutex inner;\n};\n}\n")

set(entries)
set(index 0)
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  set(source "${WORK}/case${index}.cpp")
  file(WRITE "${source}" "#include <condition_variable>\n#include <mutex>\n#include <shared_mutex>\n${text}\n")
  list(APPEND entries "{\"directory\": \"${WORK}\", \"file\": \"${source}\", \"arguments\": [\"${CXX}\", \"-std=c++20\", \"-I${WORK}\", \"-c\", \"${source}\"]}")
  math(EXPR index "${index} + 1")
endforeach()
list(JOIN entries ",\n" entries)
file(WRITE "${WORK}/compile_commands.json" "[\n${entries}\n]\n")
execute_process(COMMAND "${CHECK}" "${WORK}" 2 RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  string(FIND "${errors}" "/case${index}.cpp:" at)
  set(verdict pass)
  if(at GREATER -1)
    set(verdict fail)
  endif()
  if(NOT verdict STREQUAL expected)
    message(SEND_ERROR "${name}: the check gave ${verdict}, expected ${expected}\n${text}")
    math(EXPR failures "${failures} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(result EQUAL 0)
  message(SEND_ERROR "the check passed a tree that declares plain mutexes:\n${errors}")
  math(EXPR failures "${failures} + 1")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases went wrong\n${errors}")
endif()
