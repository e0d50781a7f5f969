# cmake -DPLUGIN=<the plain-mutex plugin> -DCXX=<compiler> -DWORK=<scratch folder> -P PlainMutexesTest.cmake
# compiles one source a case with the plain-mutex plugin loaded, as the build does, and fails when a
# case that declares a plain mutex compiles, or one that does not fails to.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CaseTable.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/mivo_base" "${WORK}/system" "${WORK}/third_party")

# name | expected (pass/fail) | the source after its includes (\n for a line break, <semicolon> for ";")
set(cases
  "two members in one declaration|fail|struct S { std::mutex a, b<semicolon> }<semicolon>"
  "from the global namespace|fail|struct S { ::std::mutex m<semicolon> }<semicolon>"
  "through an alias|fail|using Lock = std::mutex<semicolon>\nstruct S { Lock m<semicolon> }<semicolon>"
  "through a typedef, over two lines|fail|typedef std::shared_mutex Shared<semicolon>\nstruct S {\n  Shared\n      m<semicolon>\n}<semicolon>"
  "condition variable|fail|struct S { std::condition_variable_any ready<semicolon> }<semicolon>"
  "array of mutexes|fail|struct S { std::recursive_mutex m[2]<semicolon> }<semicolon>"
  "array of arrays|fail|struct S { const std::mutex m[2][3]<semicolon> }<semicolon>"
  "static variable|fail|void f() { static std::timed_mutex m<semicolon> (void)m<semicolon> }"
  "held by a template|fail|template <typename T> struct Holder { T held<semicolon> }<semicolon>\nHolder<std::mutex> h<semicolon>"
  "held by a standard template|fail|struct S { std::optional<std::array<std::mutex, 2>> m<semicolon> }<semicolon>"
  "owned through a pointer|fail|struct S { std::unique_ptr<std::condition_variable> ready<semicolon> }<semicolon>"
  "in a template of ours, instantiated|fail|template <typename T> struct Cell { T value<semicolon> std::mutex m<semicolon> }<semicolon>\nCell<int> a<semicolon>\nCell<char> b<semicolon>"
  "derived from a mutex|fail|struct Lock : std::mutex {}<semicolon>"
  "derived from a type that keeps one|fail|struct Locks : public std::array<std::shared_mutex, 2> {}<semicolon>"
  "derived from a template of ours over a mutex|fail|template <typename T> struct Over : T {}<semicolon>\nstruct Locked : Over<QMutex> {}<semicolon>"
  "a Qt lock|fail|struct S { QReadWriteLock lock<semicolon> }<semicolon>"
  "a Qt wait condition, through an alias|fail|using Wait = QWaitCondition<semicolon>\nvoid f() { Wait w<semicolon> (void)w<semicolon> }"
  "locks and pointers|pass|struct S {\n  std::mutex* m = nullptr<semicolon>\n  std::mutex& r<semicolon>\n  std::unique_lock<std::mutex> lock<semicolon>\n  std::scoped_lock<std::mutex, std::timed_mutex> both<semicolon>\n  QMutexLocker<QMutex> locker<semicolon>\n  std::vector<std::mutex*> many<semicolon>\n}<semicolon>"
  "a name alike elsewhere|pass|namespace other { struct mutex {}<semicolon> struct QMutex {}<semicolon> }\nother::mutex m<semicolon>\nother::QMutex q<semicolon>"
  "the annotated wrapper|pass|#include \"mivo_base/mutex.hpp\"\nmivo_base::Mutex m<semicolon>"
  "derived from the annotated wrapper|pass|#include \"mivo_base/mutex.hpp\"\nstruct Named : mivo_base::Mutex {}<semicolon>"
  "a system header|pass|#include <held_by_system.hpp>\nHeldBySystem h<semicolon>"
  "a third-party header|pass|#include \"third_party/held_by_them.hpp\"\nHeldByThem h<semicolon>")
file(WRITE "${WORK}/mivo_base/mutex.hpp"
     "#pragma once\n#include <mutex>\nnamespace mivo_base {\nstruct Mutex {\n  std::mutex inner;\n};\n}\n")
file(WRITE "${WORK}/system/held_by_system.hpp" "#pragma once\n#include <mutex>\nstruct HeldBySystem { std::mutex m; };\n")
file(WRITE "${WORK}/third_party/held_by_them.hpp" "#pragma once\n#include <mutex>\nstruct HeldByThem { std::mutex m; };\n")
# Qt's types, by the names the plugin knows them by.
set(qt [=[
class QMutex {};
class QReadWriteLock {};
class QWaitCondition {};
template <typename M> class QMutexLocker { M* held; };
]=])

# The standard headers and Qt's stand-ins come precompiled, as most of the build's files have them.
file(WRITE "${WORK}/common.hpp" "#include <array>\n#include <condition_variable>\n#include <memory>\n#include <mutex>\n"
                                "#include <optional>\n#include <shared_mutex>\n#include <vector>\n${qt}")
set(compile "${CXX}" -std=c++20 "-fplugin=${PLUGIN}")
execute_process(COMMAND ${compile} -x c++-header "${WORK}/common.hpp" -o "${WORK}/common.pch" COMMAND_ERROR_IS_FATAL ANY)

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  set(source "${WORK}/case${index}.cpp")
  file(WRITE "${source}" "${text}\n")
  execute_process(COMMAND ${compile} -include-pch "${WORK}/common.pch" -I${WORK} -isystem ${WORK}/system -c "${source}"
                          -o "${WORK}/case${index}.o"
                  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
  # A refusal is the plugin's, at the case's own line, not any other compile error.
  set(verdict pass)
  if(NOT result EQUAL 0)
    set(verdict "another error")
    if(errors MATCHES "case${index}[.]cpp:[0-9]+:[0-9]+: error: [^\n]* the thread-safety analysis cannot see")
      set(verdict fail)
    endif()
  endif()
  if(NOT verdict STREQUAL expected)
    message(SEND_ERROR "${name}: the compile gave ${verdict}, expected ${expected}\n${text}\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases went wrong")
endif()
