/*
 * Exercises the SQLite wrapper against real databases, in memory where possible and in a temporary
 * directory where a file matters. The column tests read one fixed row through a table of named
 * readers that turn values and failures into comparable strings. The remaining tests check which
 * error type leaves the wrapper, how cached statements are reused, how empty values bind, when
 * transactions roll back, and what release() leaves behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "mivo_sql/connection.hpp"
#include "mivo_sql/transaction.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace {

using mivo_sql::Connection;
using mivo_sql::Error;
using mivo_sql::Statement;
using Bytes = std::vector<std::uint8_t>;

// Each call opens a separate, empty database that lives only as long as its handle.
Connection memory() { return Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

// One row holding every storage class, NULL and text that is not UTF-8.
constexpr const char* kRow =
    "SELECT 7 AS i, 2.5 AS r, 'hé' AS t, x'0102' AS b, NULL AS n, CAST(x'C328' AS TEXT) AS bad, '' AS e";
// The values are used as column indexes, so their order must match the SELECT list in kRow.
// kBadText holds bytes C3 28: C3 opens a two-byte sequence, but 28 is "(" and cannot continue it.
enum Column { kInteger, kReal, kText, kBlob, kNull, kBadText, kEmptyText };

// What a reader gave, in words: "integer 7", "real 2.5", "text hé", "blob 1 2", "none", or
// "failure <code>: <message>".
std::string described(std::int64_t v) { return "integer " + std::to_string(v); }
// A stream prints 2.5 and 7, where std::to_string would give 2.500000 and 7.000000.
std::string described(double v) {
  std::ostringstream out;
  out << "real " << v;
  return out.str();
}
std::string described(const std::string& v) { return "text " + v; }
std::string described(const Bytes& v) {
  std::string out = "blob";
  for (const auto b : v) out += " " + std::to_string(b);
  return out;
}
template <class T>
std::string described(const std::optional<T>& v) {
  // The call on *v picks the overload for the contained type, so an optional holding 7 reads the
  // same as a plain 7.
  return v ? described(*v) : "none";
}

using Reader = std::function<std::string(const Statement&, int)>;

// Finds the reader by name, applies it to the column and turns a thrown Error into text, so that
// successes and failures can share one table of expected strings.
std::string read(std::string_view reader, const Statement& s, int column) {
  // Each lambda fixes one member function and lets overload resolution choose the matching
  // described().
  static const std::vector<std::pair<std::string_view, Reader>> readers = {
      {"text", [](const Statement& st, int c) { return described(st.text(c)); }},
      {"optional_text", [](const Statement& st, int c) { return described(st.optional_text(c)); }},
      {"integer", [](const Statement& st, int c) { return described(st.integer(c)); }},
      {"real", [](const Statement& st, int c) { return described(st.real(c)); }},
      {"optional_real", [](const Statement& st, int c) { return described(st.optional_real(c)); }},
      {"blob", [](const Statement& st, int c) { return described(st.blob(c)); }},
      {"optional_blob", [](const Statement& st, int c) { return described(st.optional_blob(c)); }},
      {"as_text", [](const Statement& st, int c) { return described(st.as_text(c)); }},
      {"as_optional_text", [](const Statement& st, int c) { return described(st.as_optional_text(c)); }},
      {"as_integer", [](const Statement& st, int c) { return described(st.as_integer(c)); }},
      {"as_optional_integer",
       [](const Statement& st, int c) { return described(st.as_optional_integer(c)); }},
      {"as_real", [](const Statement& st, int c) { return described(st.as_real(c)); }},
      {"as_optional_real", [](const Statement& st, int c) { return described(st.as_optional_real(c)); }},
  };
  for (const auto& [name, r] : readers) {
    if (name != reader) continue;
    try {
      return r(s, column);
    } catch (const Error& e) {
      return "failure " + std::to_string(e.code()) + ": " + e.message();
    }
  }
  // A misspelled name in the case table ends the test with an exception instead of being skipped.
  throw std::logic_error("no reader " + std::string(reader));
}

// The common start of the expected failures; SQLITE_MISMATCH is the code type_failure passes on,
// both for a wrong storage class and for malformed UTF-8.
const std::string kMismatch = "failure " + std::to_string(SQLITE_MISMATCH) + ": ";

// Reads one row through strict and converting readers, covering matching types, mismatches and
// NULL.
TEST(SqlColumnReaders, ReadTheirStorageClassAndNameTheColumnOfAnyOther) {
  struct Case {
    const char* reader;
    int column;
    std::string expected;
  };
  // All cases share one row, and SQLite leaves a column's reported type undefined after a
  // conversion. The strict readers therefore stand before the as_ readers; a new strict case
  // belongs above those. Among the conversions, 2.5 as an integer is cut to 2, text without a
  // leading number becomes 0, and malformed text comes back byte for byte.
  const Case cases[] = {
      {"text", kText, "text hé"},
      {"text", kEmptyText, "text "},
      {"text", kInteger, kMismatch + "invalid column type at index 0 (i): INTEGER"},
      {"text", kNull, kMismatch + "invalid column type at index 4 (n): NULL"},
      {"text", kBadText, kMismatch + "invalid UTF-8 at index 5 (bad): TEXT"},
      {"optional_text", kNull, "none"},
      {"optional_text", kText, "text hé"},
      {"optional_text", kBlob, kMismatch + "invalid column type at index 3 (b): BLOB"},
      {"integer", kInteger, "integer 7"},
      {"integer", kReal, kMismatch + "invalid column type at index 1 (r): REAL"},
      {"integer", kText, kMismatch + "invalid column type at index 2 (t): TEXT"},
      {"integer", kNull, kMismatch + "invalid column type at index 4 (n): NULL"},
      {"real", kReal, "real 2.5"},
      {"real", kInteger, "real 7"},
      {"real", kText, kMismatch + "invalid column type at index 2 (t): TEXT"},
      {"optional_real", kNull, "none"},
      {"optional_real", kBlob, kMismatch + "invalid column type at index 3 (b): BLOB"},
      {"blob", kBlob, "blob 1 2"},
      {"blob", kText, kMismatch + "invalid column type at index 2 (t): TEXT"},
      {"optional_blob", kNull, "none"},
      {"optional_blob", kInteger, kMismatch + "invalid column type at index 0 (i): INTEGER"},
      // SQLite's conversions never fail.
      {"as_text", kInteger, "text 7"},
      {"as_text", kNull, "text "},
      {"as_text", kBadText, "text \xc3("},
      {"as_optional_text", kNull, "none"},
      {"as_optional_text", kReal, "text 2.5"},
      {"as_integer", kReal, "integer 2"},
      {"as_integer", kNull, "integer 0"},
      {"as_optional_integer", kNull, "none"},
      {"as_optional_integer", kInteger, "integer 7"},
      {"as_real", kText, "real 0"},
      {"as_optional_real", kInteger, "real 7"},
  };
  Connection db = memory();
  auto s = db.prepare_once(kRow);
  // Columns can be read only while the statement stands on a row, so there is no point in going on
  // if this fails.
  ASSERT_TRUE(s.step());
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.reader, s, c.column), c.expected) << c.reader << " of column " << c.column;
  }
  // The SELECT yields a single row, so the second step reports the end.
  EXPECT_FALSE(s.step());
}

// The owner's error type, as a store gives its Raise.
struct OwnError {
  int code;
  std::string message;
};
// Throws a type unrelated to Error, so a test can tell whether a failure passed through the
// callback.
[[noreturn]] void raise_own(const mivo_sql::Failure& f) { throw OwnError{f.code, f.message}; }

// Provokes failures in parsing, batches, stepping, binding and reading on one connection, and
// expects each to arrive as OwnError with SQLite's code and message.
TEST(SqlErrors, EveryFailureGoesThroughTheOwnersRaise) {
  struct Case {
    const char* what;
    std::function<void(Connection&)> run;
    int code;
    std::string message;
  };
  // The cases run in order on the same table, which starts with the single key 1. The batch case
  // adds key 3 before it fails, and the constraint case tries key 1 again. That one expects the
  // extended code SQLITE_CONSTRAINT_PRIMARYKEY, not the plain SQLITE_CONSTRAINT, so fail() has to
  // ask for extended codes.
  const std::vector<Case> cases = {
      {"a statement that does not parse", [](Connection& c) { (void)c.prepare_once("SELEC 1"); },
       SQLITE_ERROR, "near \"SELEC\": syntax error"},
      {"a cached one that does not parse", [](Connection& c) { (void)c.prepare("SELECT * FROM missing"); },
       SQLITE_ERROR, "no such table: missing"},
      {"a batch that fails part way",
       [](Connection& c) { c.exec("INSERT INTO t VALUES (3); INSERT INTO u VALUES (1)"); }, SQLITE_ERROR,
       "no such table: u"},
      {"a step that breaks a constraint",
       [](Connection& c) { c.prepare_once("INSERT INTO t VALUES (?1)").bind(1, 1).run(); },
       SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: t.k"},
      {"a parameter out of range", [](Connection& c) { c.prepare_once("SELECT ?1").bind(2, 1); },
       SQLITE_RANGE, "column index out of range"},
      {"a typed read",
       [](Connection& c) {
         // The row holds an integer key, so asking for text fails on the type even though SQLite
         // could convert it.
         auto s = c.prepare_once("SELECT k FROM t");
         s.step();
         (void)s.text(0);
       },
       SQLITE_MISMATCH, "invalid column type at index 0 (k): INTEGER"},
  };
  // Takes the raw handle out of one Connection and wraps it in another with raise_own; the emptied
  // temporary then has nothing to close.
  Connection db(memory().release(), raise_own);
  db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY); INSERT INTO t VALUES (1)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.run(db);
      // Reached only when the case threw nothing.
      ADD_FAILURE() << "no failure";
    } catch (const OwnError& e) {
      // Only OwnError is caught, so an Error that bypassed the callback would escape and fail the
      // test.
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, c.message);
    }
  }
  // The batch ran up to its failing statement; the connection goes on working.
  auto count = db.prepare_once("SELECT count(*) FROM t");
  count.step();
  // Key 1 from the setup plus key 3 from the batch make 2; the refused duplicate added nothing.
  EXPECT_EQ(count.integer(0), 2);
  // A failure handed back instead.
  EXPECT_EQ(db.try_exec("DROP TABLE absent").value_or(mivo_sql::Failure{}).message, "no such table: absent");
  // Success is an empty optional, which converts to false.
  EXPECT_FALSE(db.try_exec("DROP TABLE IF EXISTS absent"));
}

// SQLITE_OPEN_CREATE makes a missing file but not a missing directory, so this open fails. The
// exception is Error even though raise_own is passed, because open() throws before a Connection
// exists to hold the callback.
TEST(SqlErrors, AFileThatCannotBeOpenedThrowsSqlitesMessage) {
  mivo_testing::TempDir dir;
  try {
    (void)Connection::open(dir.file("missing/x.sqlite").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           raise_own);
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
    EXPECT_EQ(e.message(), "unable to open database file");
  }
}

// Borrows a cached statement, returns it by leaving the scope, and borrows it again.
TEST(SqlStatements, TheCacheLendsOneStatementPerTextAndClearsItAfterEachUse) {
  Connection db = memory();
  static constexpr const char* kEcho = "SELECT ?1";
  sqlite3_stmt* first = nullptr;
  {
    // The inner scope matters: s must be destroyed before the next prepare(), since that is what
    // resets the statement and clears its bindings.
    auto s = db.prepare(kEcho);
    first = s.handle();
    s.bind(1, "kept?");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), "kept?");
  }
  auto again = db.prepare(kEcho);
  // An equal handle shows that the SQL was not compiled a second time.
  EXPECT_EQ(again.handle(), first);
  // Reset with its bindings cleared: the earlier value is gone.
  ASSERT_TRUE(again.step());
  // An unbound parameter evaluates to NULL, so "kept?" would show up here if the bindings had
  // survived.
  EXPECT_TRUE(again.is_null(0));
  // The same text at another address is a statement of its own.
  const std::string copy(kEcho);
  auto other = db.prepare_once(copy);
  EXPECT_NE(other.handle(), first);
}

// Asks SQLite itself, through typeof, what each kind of empty argument became.
TEST(SqlStatements, EmptyTextAndBlobsBindAsValuesAndNothingAsNull) {
  Connection db = memory();
  auto s = db.prepare_once("SELECT typeof(?1), typeof(?2), typeof(?3), typeof(?4), typeof(?5), typeof(?6)");
  s.bind(1, std::string_view())
      .bind_blob(2, Bytes{})
      .bind(3, std::optional<std::string>())
      .bind_blob(4, std::optional<Bytes>())
      .bind_blob(5, nullptr, 0)
      .bind(6, true);
  ASSERT_TRUE(s.step());
  const std::vector<std::string> types = {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)};
  // In order: empty text and an empty vector stay values, two empty optionals become NULL, a null
  // pointer with size 0 is NULL too, and true is stored as an integer.
  EXPECT_EQ(types, (std::vector<std::string>{"text", "blob", "null", "null", "null", "integer"}));
}

// Runs one transaction that commits, then one ended by an exception and one by a full database,
// checking after each that the row count is 1 and no transaction is open.
TEST(SqlTransactions, CommitKeepsAndAnyFailureRollsBack) {
  mivo_testing::TempDir dir;
  Connection db = Connection::open(dir.file("t.sqlite").c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db.exec("CREATE TABLE t (v BLOB)");
  // A fresh statement for each count, finalized on return, leaves no read open across the
  // transactions that follow.
  auto rows = [&] {
    auto s = db.prepare_once("SELECT count(*) FROM t");
    s.step();
    return s.integer(0);
  };
  mivo_sql::in_transaction(db, [&] { db.exec("INSERT INTO t VALUES (x'00')"); });
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(db.in_transaction());

  // A failure of the body's own.
  EXPECT_THROW(mivo_sql::in_transaction(db,
                                        [&] {
                                          db.exec("INSERT INTO t VALUES (x'01')");
                                          // The exception unwinds through in_transaction before
                                          // commit(), so the Transaction destructor undoes the
                                          // insert above.
                                          throw std::runtime_error("body failed");
                                        }),
               std::runtime_error);
  EXPECT_EQ(rows(), 1);
  EXPECT_FALSE(db.in_transaction());

  // The disk filling up part way (the file may grow by a few pages only).
  db.exec("PRAGMA max_page_count = " + std::to_string([&] {
            auto s = db.prepare_once("PRAGMA page_count");
            s.step();
            return s.integer(0) + 2;
          }()));
  try {
    mivo_sql::in_transaction(db, [&] {
      // Declared inside the body, so it is finalized before the Transaction destructor runs.
      auto insert = db.prepare_once("INSERT INTO t VALUES (zeroblob(4096))");
      // A hundred rows of 4096 bytes need about 400 KB, far more than the limit leaves, so the
      // loop cannot finish.
      for (int i = 0; i < 100; ++i) {
        insert.run();
        insert.reset();
      }
    });
    ADD_FAILURE() << "the writes fit";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), SQLITE_FULL);
  }
  // Rows that did fit before the failure are gone as well; only the first committed one remains.
  EXPECT_EQ(rows(), 1);
  // On a full database SQLite may already have rolled back by itself, which is why the destructor
  // asks in_transaction() before sending ROLLBACK.
  EXPECT_FALSE(db.in_transaction());
  // Deferred: a second transaction is not begun inside one.
  mivo_sql::Transaction outer(db, mivo_sql::Transaction::Begin::Immediate);
  // BEGIN fails in the constructor, so inner never exists and its destructor cannot roll back
  // outer's transaction.
  EXPECT_THROW(mivo_sql::Transaction inner(db), Error);
  outer.commit();
}

// After release() the caller owns the handle and must close it.
TEST(SqlConnections, ReleaseHandsTheHandleOverWithItsCacheFinalized) {
  Connection db = memory();
  static constexpr const char* kOne = "SELECT 1";
  (void)db.prepare(kOne);
  sqlite3* handle = db.release();
  ASSERT_NE(handle, nullptr);
  // With a null handle left behind, db's destructor has nothing to close a second time.
  EXPECT_EQ(db.handle(), nullptr);
  // Nothing of the cache is left on the handle: it closes at once.
  EXPECT_EQ(sqlite3_next_stmt(handle, nullptr), nullptr);
  // Plain sqlite3_close refuses with SQLITE_BUSY while statements remain, whereas the _v2 form
  // would accept them and hide a leftover.
  EXPECT_EQ(sqlite3_close(handle), SQLITE_OK);
}

}  // namespace
