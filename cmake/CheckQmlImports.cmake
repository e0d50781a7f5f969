# cmake -DAREA=<target> -DALLOWED=<module URIs> -DVIEWS=<QML files> -P CheckQmlImports.cmake
# (each list joined by "|") fails when a view imports one of the application's modules that is neither its area's own nor
# one below it (the QML side of the rule that areas link only areas below them).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" ALLOWED "${ALLOWED}")
string(REPLACE "|" ";" VIEWS "${VIEWS}")
foreach(view IN LISTS VIEWS)
  file(STRINGS "${view}" imports REGEX "^[ \t]*import[ \t]+Mivo[.A-Za-z0-9]*")
  foreach(line IN LISTS imports)
    string(REGEX MATCH "Mivo[.A-Za-z0-9]*" uri "${line}")
    if(NOT uri IN_LIST ALLOWED)
      message(SEND_ERROR "${view} imports ${uri}, which lies above ${AREA} (it may import: ${ALLOWED})")
    endif()
  endforeach()
endforeach()
