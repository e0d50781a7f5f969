# mivo_test_file_needs_own_unit(<out> <text>): whether a test file holds what only namespace scope
# may hold (a specialization of another namespace's template, as Q_DECLARE_METATYPE writes; code
# in a named namespace; C linkage; a resource or plugin import), so that a batch cannot put it in a
# namespace of its own and it is compiled alone.
function(mivo_test_file_needs_own_unit out text)
  set(alone OFF)
  if(text MATCHES "(^|\n)[ \t]*namespace[ \t]+[A-Za-z_][A-Za-z0-9_:]*[ \t]*(\n[ \t]*)?{|(^|\n)[ \t]*template[ \t]*<>|Q_DECLARE_|QML_DECLARE_|Q_INIT_RESOURCE|Q_IMPORT_|extern[ \t]+\"C\"")
    set(alone ON)
  endif()
  set(${out} ${alone} PARENT_SCOPE)
endfunction()
