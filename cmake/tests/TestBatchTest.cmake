# cmake -DRULES=<TestBatchRules.cmake> -DWRITER=<WriteTestBatch.cmake> -DCXX=<compiler> -DWORK=<scratch folder>
#   -P TestBatchTest.cmake
# How test files join a batch: the form each kind of file takes, and a batch of files that keep the
# same helper names in the same named namespace, compiled, with a file's diagnostics under its own
# name and line.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/CaseTable.cmake")
include("${RULES}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# name | expected form | the file's text (\n for a line break, <semicolon> for ";", which would
# split the list)
set(cases
  "file-local code only|wrapped|#include <vector>\nnamespace {\nint helper() { return 1<semicolon> }\n}  // namespace\nTEST(A, B) {}"
  "no namespace at all|wrapped|TEST(A, B) { EXPECT_EQ(1, 1)<semicolon> }"
  "code in a named namespace, all of it in an unnamed one|renamed|// A comment.\n#include <vector>\n\nnamespace lib::part {\nnamespace {\nint helper() { return 1<semicolon> }\n}  // namespace\n}  // namespace lib::part\n"
  "two named namespaces, each with an unnamed one|renamed|namespace lib {\nnamespace {\nint a<semicolon>\n}  // namespace\n}  // namespace lib\n\nnamespace other {\nnamespace {\nint b<semicolon>\n}  // namespace\n}  // namespace other"
  "a named namespace inside the unnamed one|renamed|namespace lib {\nnamespace {\nnamespace detail {\nint a<semicolon>\n}  // namespace detail\n}  // namespace\n}  // namespace lib"
  "a test at namespace scope after the named namespace|alone|namespace lib {\nnamespace {\nint a<semicolon>\n}  // namespace\n}  // namespace lib\nTEST(A, B) {}"
  "a using directive in the named namespace|alone|namespace lib {\nusing namespace std<semicolon>\nnamespace {\nint a<semicolon>\n}  // namespace\n}  // namespace lib"
  "a printer in the named namespace|alone|namespace lib {\nvoid PrintTo(const Thing&, std::ostream*) {}\nnamespace {\nint a<semicolon>\n}  // namespace\n}  // namespace lib"
  "an unnamed namespace left open|alone|namespace lib {\nnamespace {\nint a<semicolon>\n}  // namespace lib"
  "an unnamed namespace inside another|alone|namespace lib {\nnamespace {\nnamespace {\nint a<semicolon>\n}  // namespace\n}  // namespace\n}  // namespace lib"
  "a class for moc in a named namespace|alone|namespace lib {\nnamespace {\nclass T : public QObject {\n  Q_OBJECT\n}<semicolon>\n}  // namespace\n}  // namespace lib"
  "a metatype declaration|alone|struct S {}<semicolon>\nQ_DECLARE_METATYPE(S)"
  "a specialization|alone|template <>\nstruct std::hash<S> {}<semicolon>"
  "C linkage|alone|extern \"C\" int f()<semicolon>")

set(failures 0)
foreach(case IN LISTS cases)
  mivo_read_case("${case}")
  mivo_test_file_batch_form(form "${text}")
  if(NOT form STREQUAL expected)
    message(SEND_ERROR "${name}: the form is ${form}, expected ${expected}\n${text}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# A renamed file's text keeps its lines: the includes are left out, each unnamed namespace is put
# inside the batch's namespace for the file.
set(text "#include <vector>\nnamespace lib {\nnamespace {\nint a;\n}  // namespace\n}  // namespace lib\n")
mivo_test_file_renamed_text(renamed "${text}" "mivo_batched_3")
set(expected "\nnamespace lib {\nnamespace mivo_batched_3 { namespace {\nint a;\n}  }  // namespace mivo_batched_3\n}  // namespace lib\n")
if(NOT renamed STREQUAL expected)
  message(SEND_ERROR "the renamed text is\n${renamed}\nexpected\n${expected}")
  math(EXPR failures "${failures} + 1")
endif()

# Three files in one batch: two keep a helper of the same name in the same named namespace and call
# the library's own function unqualified; the third is wrapped and has a helper of that name too.
# The batch compiles without a warning, and a diagnostic of a renamed file names its file and line.
file(WRITE "${WORK}/lib.hpp" "#pragma once\nnamespace lib {\ninline int base() { return 40; }\n}  // namespace lib\n")
file(WRITE "${WORK}/first_test.cpp"
     "#include \"lib.hpp\"\n\nnamespace lib {\nnamespace {\nint helper() { return base() + 1; }\n"
     "int used = helper();\n}  // namespace\n}  // namespace lib\n")
file(WRITE "${WORK}/second_test.cpp"
     "#include \"lib.hpp\"\n\nnamespace lib {\nnamespace {\nint helper() { return base() + 2; }\n"
     "#warning second file, line six\nint used = helper();\n}  // namespace\n}  // namespace lib\n")
file(WRITE "${WORK}/third_test.cpp"
     "#include \"lib.hpp\"\n\nnamespace {\nint helper() { return lib::base() + 3; }\n}  // namespace\n"
     "int used = helper();\n")
set(batch "${WORK}/batches/batch_0.cpp")
execute_process(
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${batch}"
          "-DENTRIES=${WORK}/first_test.cpp|${WORK}/second_test.cpp|${WORK}/third_test.cpp" -P "${WRITER}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the batch was not written: ${errors}")
endif()
execute_process(
  COMMAND "${CXX}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror "-Wno-error=#warnings" "${batch}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
file(READ "${batch}" written)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the batch does not compile:\n${errors}\n${written}")
  math(EXPR failures "${failures} + 1")
elseif(NOT errors MATCHES "second_test\\.cpp:6:[0-9]+: warning: second file, line six")
  message(SEND_ERROR "the renamed file's warning is not under its own name and line:\n${errors}")
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} checks went wrong")
endif()
