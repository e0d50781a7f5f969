# cmake -DCHECK=<CheckQmlImports.cmake> -DSCANNER=<qmlimportscanner> -DWORK=<scratch folder>
#       -P CheckQmlImportsTest.cmake
# runs the import check over one view per case, in an area Mivo.Bookmarks that may import
# Mivo.Design and Mivo.Data, and fails when a case's verdict is not the expected one.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CaseTable.cmake")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/Mivo/Bookmarks/qml/parts" "${WORK}/Mivo/Notes/qml" "${WORK}/Mivo/Design/qml")

# name | expected (pass/fail) | the view's text (\n for a line break, <semicolon> for ";", which
# would split the list)
set(cases
  "allowed modules|pass|import QtQuick\nimport Mivo.Design\nimport Mivo.Bookmarks\nItem {}"
  "module above the area|fail|import QtQuick\nimport Mivo.Home\nItem {}"
  "two imports on one line|fail|import QtQuick<semicolon> import Mivo.Home\nItem {}"
  "version and qualifier|fail|import Mivo.Design 1.0 as D\nimport Mivo.Home 1.0 as H\nItem {}"
  "after a pragma|fail|pragma ComponentBehavior: Bound\nimport Mivo.Notes\nItem {}"
  "import split over lines|fail|import\n    Mivo.Home\nItem {}"
  "commented out|pass|// import Mivo.Home\n/* import Mivo.Notes\n   { */\nimport QtQuick\nItem {}"
  "comment holding a semicolon and a quote|pass|// the host's \"choice\"<semicolon> import Mivo.Home\nimport QtQuick\nItem {}"
  "words after the header|pass|import QtQuick\nItem {\n    property string s: \"import Mivo.Home\"\n}"
  "folder of a higher area|fail|import QtQuick\nimport \"../../Notes/qml\"\nItem {}"
  "folder of a lower area|fail|import \"../../Design/qml\"\nItem {}"
  "folder outside the areas|fail|import \"../../../elsewhere\"\nItem {}"
  "folder of its own area|pass|import \"parts\"\nimport \"./parts\" as P\nItem {}"
  "qualified import, then one above|fail|import QtQuick as Q\nimport Mivo.Notes\nQ.Item {}"
  "qualified module of its own, then one above|fail|import Mivo.Design as D\nimport Mivo.Home as H\nD.Item {}"
  "resource URL|fail|import \"qrc:/qt-project.org/imports/Mivo/Home\"\nItem {}"
  "file URL|fail|import \"file:///tmp/Mivo/Notes/qml\" as N\nItem {}"
  "resource URL of its own module|fail|import \"qrc:/qt-project.org/imports/Mivo/Bookmarks\"\nItem {}"
  "script of a higher area|fail|import \"../../Notes/qml/rules.js\" as R\nItem {}"
  "script of its own area|pass|import \"parts/rules.js\" as R\nItem {}"
  "unreadable view|fail|import QtQuick\nItem { broken\n")

set(failures 0)
set(index 0)
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  set(view "${WORK}/Mivo/Bookmarks/qml/View${index}.qml")
  file(WRITE "${view}" "${text}\n")
  set(stamp "${WORK}/stamp${index}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSCANNER=${SCANNER} -DAREA=MivoBookmarks -DOWN=Mivo.Bookmarks "-DALLOWED=Mivo.Bookmarks|Mivo.Design|Mivo.Data"
            -DVIEWS=${view} -DAREAS_DIR=${WORK}/Mivo -DSTAMP=${stamp} -P "${CHECK}"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  set(verdict fail)
  if(result EQUAL 0 AND EXISTS "${stamp}")
    set(verdict pass)
  endif()
  if(NOT verdict STREQUAL expected)
    message(SEND_ERROR "${name}: the check gave ${verdict}, expected ${expected}\n${text}\n${errors}")
    math(EXPR failures "${failures} + 1")
  endif()
  math(EXPR index "${index} + 1")
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${index} cases went wrong")
endif()
