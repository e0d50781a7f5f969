# How a test file joins a batch of test files (cmake/WriteTestBatch.cmake).
#
# mivo_test_file_batch_form(<out> <text>): one of
#   wrapped  the file is put inside a namespace of its own;
#   declared a wrapped file that declares metatypes (Q_DECLARE_METATYPE at the file's own scope, on
#            a line of its own): the batch closes the file's namespace at each declaration, declares
#            the metatype there for an alias of the type in that namespace, and opens it again;
#   renamed  the file keeps its named namespaces, and each of its unnamed namespaces is put inside a
#            namespace of its own within them (its text is copied into the batch, where __FILE__
#            names it relative to the batch's folder): a file whose code lies in named namespaces,
#            all of it inside unnamed ones;
#   alone    the file is compiled alone: it holds what only namespace scope may hold (a
#            specialization of another namespace's template, as Q_DECLARE_METATYPE writes, but for
#            the declarations above; C linkage, but for a block of includes alone, which the batch
#            includes so ahead of the file; a resource or plugin import), or code in a named
#            namespace that is not all
#            inside unnamed ones, or a class for moc in a named namespace (moc names it by the
#            namespaces it reads).
# The unnamed namespaces are read as clang-format writes them: "namespace {" on a line of its own,
# closed by "}  // namespace".
function(mivo_test_file_batch_form out text)
  set(form alone)
  set(named_namespace "(^|\n)[ \t]*namespace[ \t]+[A-Za-z_][A-Za-z0-9_:]*[ \t]*(\n[ \t]*)?{")
  mivo_test_file_metatypes(metatypes "${text}")
  if(metatypes AND NOT text MATCHES "${named_namespace}")
    # Every declaration at the file's own scope: outside its unnamed namespaces, on a line of its own.
    mivo_test_file_outside_unnamed_namespaces(outside "${text}")
    mivo_test_file_metatypes(outside_metatypes "\n${outside}")
    if(DEFINED outside AND outside_metatypes STREQUAL metatypes)
      string(REGEX REPLACE "(^|\n)Q_DECLARE_METATYPE\\([^\n]*\\)[ \t]*" "\\1" text "${text}")
      set(declared ON)
    endif()
  endif()
  # C headers included with C linkage: the batch includes them so too, ahead of the file.
  string(REGEX REPLACE "(^|\n)extern \"C\" {\n(#[^\n]*\n)*}[^\n]*" "\\1" text "${text}")
  if(NOT text MATCHES "(^|\n)[ \t]*template[ \t]*<>|Q_DECLARE_|QML_DECLARE_|Q_INIT_RESOURCE|Q_IMPORT_|extern[ \t]+\"C\"")
    if(NOT text MATCHES "${named_namespace}")
      if(declared)
        set(form declared)
      else()
        set(form wrapped)
      endif()
    elseif(NOT text MATCHES "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
      mivo_test_file_outside_unnamed_namespaces(outside "${text}")
      if(DEFINED outside)
        # Outside the unnamed namespaces: only comments, preprocessor lines and the named
        # namespaces' own lines.
        string(REGEX REPLACE "\n[ \t]*//[^\n]*" "\n" outside "${outside}")
        string(REGEX REPLACE "\n[ \t]*#[^\n]*" "\n" outside "${outside}")
        string(REGEX REPLACE "\nnamespace [A-Za-z_][A-Za-z0-9_:]* {" "\n" outside "${outside}")
        string(REGEX REPLACE "\n}  // namespace [A-Za-z_][A-Za-z0-9_:]*" "\n" outside "${outside}")
        string(REGEX REPLACE "[ \t\r\n]" "" outside "${outside}")
        if(outside STREQUAL "")
          set(form renamed)
        endif()
      endif()
    endif()
  endif()
  set(${out} ${form} PARENT_SCOPE)
endfunction()

# mivo_test_file_metatypes(<out> <text>): the types of the text's metatype declarations on lines of
# their own, as written, in order.
function(mivo_test_file_metatypes out text)
  string(REGEX MATCHALL "\nQ_DECLARE_METATYPE\\([^\n]*\\)[ \t]*" lines "\n${text}")
  set(types)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\nQ_DECLARE_METATYPE\\((.*)\\)[ \t]*$" "\\1" type "${line}")
    list(APPEND types "${type}")
  endforeach()
  set(${out} "${types}" PARENT_SCOPE)
endfunction()

# mivo_test_file_needs_own_unit(<out> <text>): whether a test file is compiled alone.
function(mivo_test_file_needs_own_unit out text)
  mivo_test_file_batch_form(form "${text}")
  if(form STREQUAL "alone")
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# mivo_test_file_outside_unnamed_namespaces(<out> <text>): the text outside the file's unnamed
# namespaces, each line starting with a newline; <out> is left undefined when an unnamed namespace
# is not closed or holds another.
function(mivo_test_file_outside_unnamed_namespaces out text)
  set(rest "\n${text}\n")
  set(outside "")
  string(LENGTH "\nnamespace {\n" open_length)
  string(LENGTH "\n}  // namespace\n" close_length)
  while(TRUE)
    string(FIND "${rest}" "\nnamespace {\n" open)
    if(open EQUAL -1)
      string(APPEND outside "${rest}")
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${open} before)
    string(APPEND outside "${before}")
    math(EXPR open "${open} + ${open_length} - 1")
    string(SUBSTRING "${rest}" ${open} -1 rest)
    string(FIND "${rest}" "\n}  // namespace\n" close)
    if(close EQUAL -1)
      return()
    endif()
    string(SUBSTRING "${rest}" 0 ${close} inside)
    string(FIND "${inside}" "\nnamespace {\n" nested)
    if(NOT nested EQUAL -1)
      return()
    endif()
    math(EXPR close "${close} + ${close_length} - 1")
    string(SUBSTRING "${rest}" ${close} -1 rest)
  endwhile()
  set(${out} "${outside}" PARENT_SCOPE)
endfunction()

# mivo_test_file_renamed_text(<out> <text> <space>): the text of a "renamed" file with each unnamed
# namespace inside namespace <space> and its includes (which the batch reads before it) left out,
# line for line.
function(mivo_test_file_renamed_text out text space)
  set(text "\n${text}")
  string(REPLACE "\nnamespace {\n" "\nnamespace ${space} { namespace {\n" text "${text}")
  string(REGEX REPLACE "\n}  // namespace(\n|$)" "\n}  }  // namespace ${space}\\1" text "${text}")
  string(REGEX REPLACE "\n[ \t]*#[ \t]*include[^\n]*" "\n" text "${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
