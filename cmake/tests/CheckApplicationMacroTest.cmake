# cmake -DCHECK=<CheckApplicationMacro.cmake> -DWORK=<scratch folder> -P CheckApplicationMacroTest.cmake
# runs the qApp check over one source per case and fails when a case's verdict is not the expected one.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# name | expected (pass/fail) | file name | the source's text (\n for a line break, <semicolon> for
# ";", which would split the list)
set(cases
  "a call through it|fail|View.cpp|void f() {\n  QTimer::singleShot(0, qApp, [] {})<semicolon>\n}"
  "its members|fail|View.cpp|qApp->quit()<semicolon>"
  "after another statement on the line|fail|View.cpp|int n = 0<semicolon> qApp->quit()<semicolon>"
  "after a URL|fail|View.cpp|open(\"https://example.org\", qApp)<semicolon>"
  "before a trailing comment|fail|View.cpp|connect(qApp, &QCoreApplication::aboutToQuit, this, &V::end)<semicolon> // at the end"
  "in a header|fail|View.hpp|inline QObject* app() { return qApp<semicolon> }"
  "in an Objective-C++ source|fail|Bridge.mm|[bridge post:qApp]<semicolon>"
  "in a program's main|fail|main.cpp|int main(int argc, char** argv) {\n  QApplication app(argc, argv)<semicolon>\n  qApp->setQuitOnLastWindowClosed(false)<semicolon>\n}"
  "the instance|pass|View.cpp|QTimer::singleShot(0, QCoreApplication::instance(), [] {})<semicolon>"
  "the application's own statics|pass|View.cpp|QGuiApplication::focusWindow()<semicolon>\nqGuiApp->primaryScreen()<semicolon>"
  "longer names|pass|View.cpp|int qAppName = 0<semicolon>\nauto myqApp = qApplicationDirPath()<semicolon>\nqApp_ = 1<semicolon>"
  "a comment line|pass|View.cpp|// not qApp: its cast follows the header read last\nint n<semicolon>"
  "a trailing comment|pass|View.cpp|int n = 0<semicolon> // rather than qApp")

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|([^|]*)\\|(.*)$" parsed "${case}")
  set(name "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  set(source "${WORK}/case${index}/${CMAKE_MATCH_3}")
  string(REPLACE "\\n" "\n" text "${CMAKE_MATCH_4}")
  string(REPLACE "<semicolon>" ";" text "${text}")
  file(WRITE "${source}" "${text}\n")
  file(WRITE "${WORK}/case${index}/list.txt" "${source}\n")
  set(stamp "${WORK}/case${index}/stamp")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLIST=${WORK}/case${index}/list.txt -DROOT=${WORK} -DSTAMP=${stamp} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  set(verdict fail)
  if(result EQUAL 0 AND EXISTS "${stamp}")
    set(verdict pass)
  endif()
  if(NOT verdict STREQUAL expected)
    message(SEND_ERROR "${name}: the check gave ${verdict}, expected ${expected}\n${text}\n${errors}")
    math(EXPR failures "${failures} + 1")
  elseif(verdict STREQUAL "fail" AND NOT errors MATCHES "case${index}/")
    message(SEND_ERROR "${name}: the check failed without naming the source\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases went wrong")
endif()
