# cmake -DRULES=<TestBatchRules.cmake> -DWRITER=<WriteTestBatch.cmake> -DCXX=<compiler> -DWORK=<scratch folder>
#   -DQT_CORE_INCLUDES=<folder>|... -DQT_CORE_LIBRARY=<library> -P TestBatchTest.cmake
# How test files join a batch: the form each kind of file takes, a batch of files that keep the
# same helper names in the same named namespace, compiled, with a file's diagnostics under its own
# name and line, and a batch of suites that declare metatypes of the same name and have definitions
# of their own, built and run.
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
  "a metatype declared at the file's scope|declared|#include <QMetaType>\nnamespace {\nstruct S {}<semicolon>\n}  // namespace\nQ_DECLARE_METATYPE(S)\nQ_DECLARE_METATYPE(std::optional<S>)\nclass T : public QObject {\n  Q_OBJECT\n}<semicolon>"
  "a metatype declared in the unnamed namespace|alone|namespace {\nstruct S {}<semicolon>\nQ_DECLARE_METATYPE(S)\n}  // namespace"
  "a metatype declared beside a named namespace|alone|namespace lib {\nnamespace {\nstruct S {}<semicolon>\n}  // namespace\n}  // namespace lib\nQ_DECLARE_METATYPE(lib::S)"
  "a metatype declared beside flags|alone|struct S {}<semicolon>\nQ_DECLARE_METATYPE(S)\nQ_DECLARE_OPERATORS_FOR_FLAGS(F)"
  "a metatype declaration indented|alone|struct S {}<semicolon>\n  Q_DECLARE_METATYPE(S)"
  "a specialization|alone|template <>\nstruct std::hash<S> {}<semicolon>"
  "C linkage|alone|extern \"C\" int f()<semicolon>"
  "C headers with C linkage|wrapped|#include <vector>\n\nextern \"C\" {\n#include <zlib.h>\n}\n\nnamespace {\nint a<semicolon>\n}  // namespace"
  "C linkage of code beside C headers|alone|extern \"C\" {\n#include <zlib.h>\nint f()<semicolon>\n}")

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

# Two suites declare a metatype of the same name, each for a type of its own, and read back a value
# of it; the first has a definition of its own over the group's, which the second reads as the
# group's again; both call a C function their C header declares. Built with Qt's core and run, each
# suite through its renamed main.
file(WRITE "${WORK}/c_part.h" "#pragma once\nint c_part(void);\n")
set(suite_text [=[
#include <QMetaType>
#include <QVariant>
#include <cstring>

extern "C" {
#include "c_part.h"
}

namespace {
struct Row {
  @field@ value{};
};
}  // namespace

Q_DECLARE_METATYPE(Row)
Q_DECLARE_METATYPE(std::optional<@field@>)
static_assert(QMetaTypeId<Row>::Defined == 1);

int main(int, char*[]) {
  const Row read = QVariant::fromValue(Row{@value@}).value<Row>();
  const bool declared = QMetaType::fromType<Row>().id() == qMetaTypeId<Row>() &&
                        QVariant::fromValue(std::optional<@field@>(@value@)).value<std::optional<@field@>>() == @value@;
  return read.value == @value@ && declared && std::strcmp(WORD, "@word@") == 0 && c_part() == 0 ? 0 : 1;
}
]=])
foreach(suite IN ITEMS First Second)
  if(suite STREQUAL "First")
    set(field int)
    set(value 7)
    set(word own)
  else()
    set(field double)
    set(value 2.5)
    set(word group)
  endif()
  string(CONFIGURE "${suite_text}" text @ONLY)
  file(WRITE "${WORK}/${suite}Test.cpp" "${text}")
  mivo_test_file_batch_form(form "${text}")
  if(NOT form STREQUAL "declared")
    message(SEND_ERROR "the suite ${suite} is ${form}, expected declared")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(WRITE "${WORK}/suites_main.cpp"
     "extern \"C\" int c_part(void) { return 0; }\n"
     "int mivoSuiteMain_First(int, char*[]);\nint mivoSuiteMain_Second(int, char*[]);\n"
     "int main(int argc, char* argv[]) {\n"
     "  return mivoSuiteMain_First(argc, argv) * 10 + mivoSuiteMain_Second(argc, argv);\n}\n")
set(batch "${WORK}/suites/batch_0.cpp")
execute_process(
  COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${batch}" "-DENTRIES=${WORK}/FirstTest.cpp=First|${WORK}/SecondTest.cpp=Second"
          "-DDEFINITIONS_First=WORD=\"own\"|UNUSED_FLAG" -P "${WRITER}"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the suites' batch was not written: ${errors}")
endif()
string(REPLACE "|" ";" qt_includes "${QT_CORE_INCLUDES}")
list(TRANSFORM qt_includes PREPEND "-I")
execute_process(
  COMMAND "${CXX}" -std=c++20 -fPIC -Wall -Wextra -Werror ${qt_includes} "-DWORD=\"group\"" "${batch}"
          "${WORK}/suites_main.cpp" "${QT_CORE_LIBRARY}" -o "${WORK}/suites_program"
  RESULT_VARIABLE result ERROR_VARIABLE errors)
file(READ "${batch}" written)
if(NOT result EQUAL 0)
  message(SEND_ERROR "the suites' batch does not build:\n${errors}\n${written}")
  math(EXPR failures "${failures} + 1")
else()
  execute_process(COMMAND "${WORK}/suites_program" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "the suites' batch ran and failed (${result}: first suite ×10, second ×1):\n${written}")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} checks went wrong")
endif()
