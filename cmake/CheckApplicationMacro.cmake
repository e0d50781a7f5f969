# cmake -DLIST=<file naming one source per line> -DROOT=<source dir> -DSTAMP=<file> -P CheckApplicationMacro.cmake
# fails when a source uses qApp. The macro casts the application to whichever of QCoreApplication,
# QGuiApplication and QApplication the last application header read declares: in a unity batch that
# is another file's header, and in a program whose application is of a lower type the cast is wrong.
# Even a file that makes the application has it by name, and a header it includes may be read by a
# program of another type, so no source is exempt. QCoreApplication::instance() and
# QGuiApplication's own statics name their type.
cmake_minimum_required(VERSION 3.25)
set(use "(^|[^A-Za-z0-9_])qApp([^A-Za-z0-9_]|$)")
file(STRINGS "${LIST}" sources)
set(found 0)
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "qApp")
  foreach(line IN LISTS lines)
    # What follows a comment's start is no use (a "//" right after a character, as in a URL, is not one).
    string(REGEX REPLACE "(^|[ \t])//.*$" "" code "${line}")
    if(code MATCHES "${use}")
      file(RELATIVE_PATH shown "${ROOT}" "${source}")
      string(STRIP "${line}" line)
      message(SEND_ERROR "${shown}: \"${line}\" uses qApp, whose cast follows the application header read last; "
                         "use QCoreApplication::instance() or QGuiApplication's own statics")
      math(EXPR found "${found} + 1")
    endif()
  endforeach()
endforeach()
if(found EQUAL 0)
  file(TOUCH "${STAMP}")
endif()
