#include "Capture/DesktopSearchIndex.hpp"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>

#include "Shell/Console.hpp"

namespace mivo {

namespace {

// items holds the values; items_fts indexes three of its columns, kept in step by triggers. The index
// is made again from the library: a commit need not reach the disk before the next one.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  rowid INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, domain TEXT NOT NULL, content_type TEXT NOT NULL,
  title TEXT NOT NULL, description TEXT NOT NULL, keywords TEXT NOT NULL, creator TEXT NOT NULL,
  added REAL NOT NULL, modified REAL NOT NULL, url TEXT NOT NULL, thumbnail TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS items_domain ON items(domain);
CREATE VIRTUAL TABLE IF NOT EXISTS items_fts USING fts5(title, description, keywords, content='items',
  content_rowid='rowid', tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS items_ai AFTER INSERT ON items BEGIN
  INSERT INTO items_fts(rowid, title, description, keywords) VALUES (new.rowid, new.title, new.description, new.keywords);
END;
CREATE TRIGGER IF NOT EXISTS items_ad AFTER DELETE ON items BEGIN
  INSERT INTO items_fts(items_fts, rowid, title, description, keywords)
  VALUES ('delete', old.rowid, old.title, old.description, old.keywords);
END;
)sql";

constexpr const char* kColumns =
    "SELECT id, domain, content_type, title, description, keywords, creator, added, modified, url, thumbnail "
    "FROM items ";

// Keywords are stored one a line, so that each stays a phrase of its own.
constexpr QChar kKeywordSeparator = u'\n';

struct Statement {
  sqlite3_stmt* handle = nullptr;
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &handle, nullptr) != SQLITE_OK) handle = nullptr;
  }
  ~Statement() { sqlite3_finalize(handle); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  void bind(int index, const QString& text) const {
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(handle, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  // Ready for the next use of the same prepared statement.
  void reset() const {
    sqlite3_reset(handle);
    sqlite3_clear_bindings(handle);
  }
};

QString columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// One row of kColumns.
SearchableItem readItem(sqlite3_stmt* row) {
  SearchableItem item;
  item.uniqueIdentifier = columnText(row, 0);
  item.domainIdentifier = columnText(row, 1);
  item.contentType = columnText(row, 2);
  item.title = columnText(row, 3);
  item.contentDescription = columnText(row, 4);
  const QString keywords = columnText(row, 5);
  if (!keywords.isEmpty()) item.keywords = keywords.split(kKeywordSeparator);
  item.creator = columnText(row, 6);
  item.addedDate = sqlite3_column_double(row, 7);
  item.modificationDate = sqlite3_column_double(row, 8);
  item.url = columnText(row, 9);
  item.thumbnailPath = columnText(row, 10);
  return item;
}

// Every word of the query as a quoted prefix term: nothing the user types is read as FTS syntax.
QString matchExpression(const QString& query) {
  static const QRegularExpression words(QStringLiteral("[\\p{L}\\p{N}_]+"));
  QStringList terms;
  for (auto it = words.globalMatch(query); it.hasNext();)
    terms << QLatin1Char('"') + it.next().captured() + QStringLiteral("\"*");
  return terms.join(QLatin1Char(' '));
}

}  // namespace

// The statements one write uses for each of its items, prepared once for all of them.
struct DesktopSearchIndex::ItemWrites {
  Statement stored;
  Statement removal;
  Statement insertion;
  explicit ItemWrites(sqlite3* db)
      : stored(db, (QByteArray(kColumns) + "WHERE id = ?1").constData()),
        // A plain DELETE (never INSERT OR REPLACE, whose implied delete skips the trigger).
        removal(db, "DELETE FROM items WHERE id = ?1"),
        insertion(db,
                  "INSERT INTO items(id, domain, content_type, title, description, keywords, creator, added, "
                  "modified, url, thumbnail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)") {}
  bool ready() const { return stored.handle && removal.handle && insertion.handle; }
};

DesktopSearchIndex::DesktopSearchIndex(const QString& filePath) {
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  sqlite3* db = nullptr;
  const int opened =
      sqlite3_open_v2(filePath.toUtf8().constData(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (opened != SQLITE_OK || sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    consoleLine(QStringLiteral("[Search] Could not open the search index %1: %2")
                    .arg(filePath, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 2000);
  db_ = db;
}

DesktopSearchIndex::~DesktopSearchIndex() { sqlite3_close(db_); }

bool DesktopSearchIndex::execute(const char* sql) const {
  return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool DesktopSearchIndex::transaction(const std::function<bool()>& work) {
  if (!execute("BEGIN IMMEDIATE")) {
    lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
    return false;
  }
  const bool committed = work() && execute("COMMIT");
  if (!committed) {
    lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
    consoleLine(QStringLiteral("[Search] Search index write failed: %1").arg(lastError_));
    execute("ROLLBACK");
  }
  // The desktop's search provider reads the file, seldom this process: the pages a write went
  // through (megabytes for a large library's) are not kept to the next one.
  sqlite3_db_release_memory(db_);
  return committed;
}

qint64 DesktopSearchIndex::cachedBytes() const {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return 0;
  int used = 0;
  int highest = 0;
  if (sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK) return 0;
  return used;
}

bool DesktopSearchIndex::insert(const ItemWrites& writes, const SearchableItem& item) {
  const Statement& statement = writes.insertion;
  statement.reset();
  statement.bind(1, item.uniqueIdentifier);
  statement.bind(2, item.domainIdentifier);
  statement.bind(3, item.contentType);
  statement.bind(4, item.title);
  statement.bind(5, item.contentDescription);
  statement.bind(6, item.keywords.join(kKeywordSeparator));
  statement.bind(7, item.creator);
  sqlite3_bind_double(statement.handle, 8, item.addedDate);
  sqlite3_bind_double(statement.handle, 9, item.modificationDate);
  statement.bind(10, item.url);
  statement.bind(11, item.thumbnailPath);
  return sqlite3_step(statement.handle) == SQLITE_DONE;
}

bool DesktopSearchIndex::removeOne(const ItemWrites& writes, const QString& uniqueIdentifier) {
  writes.removal.reset();
  writes.removal.bind(1, uniqueIdentifier);
  return sqlite3_step(writes.removal.handle) == SQLITE_DONE;
}

// An item the index holds as it is stays: rewriting it would rewrite its full-text entries, the
// most costly part of a write, and a library is indexed whole after every full refresh.
bool DesktopSearchIndex::write(const ItemWrites& writes, const SearchableItem& item) {
  writes.stored.reset();
  writes.stored.bind(1, item.uniqueIdentifier);
  if (sqlite3_step(writes.stored.handle) == SQLITE_ROW && readItem(writes.stored.handle) == item) return true;
  writes.stored.reset();
  return removeOne(writes, item.uniqueIdentifier) && insert(writes, item);
}

void DesktopSearchIndex::replaceDomain(const QString& domainIdentifier, std::vector<SearchableItem> items) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&] {
    Statement statement(db_, "DELETE FROM items WHERE domain = ?1");
    if (!statement.handle) return false;
    statement.bind(1, domainIdentifier);
    if (sqlite3_step(statement.handle) != SQLITE_DONE) return false;
    const ItemWrites writes(db_);
    if (!writes.ready()) return false;
    for (SearchableItem& item : items) {
      item.domainIdentifier = domainIdentifier;
      // A list that names one item twice keeps its last entry.
      if (!removeOne(writes, item.uniqueIdentifier) || !insert(writes, item)) return false;
    }
    return true;
  });
}

std::optional<QString> DesktopSearchIndex::addOrReplace(std::vector<SearchableItem> items) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return QStringLiteral("The search index could not be opened.");
  const bool written = transaction([&] {
    const ItemWrites writes(db_);
    if (!writes.ready()) return false;
    for (const SearchableItem& item : items)
      if (!write(writes, item)) return false;
    return true;
  });
  if (written) return std::nullopt;
  return lastError_.isEmpty() ? QStringLiteral("The search index could not be written.") : lastError_;
}

void DesktopSearchIndex::remove(const QStringList& uniqueIdentifiers) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&] {
    const ItemWrites writes(db_);
    if (!writes.ready()) return false;
    for (const QString& id : uniqueIdentifiers)
      if (!removeOne(writes, id)) return false;
    return true;
  });
}

void DesktopSearchIndex::clear() {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&]() REQUIRES(lock_) {
    return execute("DELETE FROM items") && execute("DELETE FROM meta") &&
           execute("INSERT INTO items_fts(items_fts) VALUES ('delete-all')");
  });
}

std::optional<QString> DesktopSearchIndex::owner() const {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return std::nullopt;
  Statement statement(db_, "SELECT value FROM meta WHERE key = 'owner'");
  if (!statement.handle || sqlite3_step(statement.handle) != SQLITE_ROW) return std::nullopt;
  return columnText(statement.handle, 0);
}

void DesktopSearchIndex::setOwner(const QString& owner) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&] {
    Statement statement(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES ('owner', ?1)");
    if (!statement.handle) return false;
    statement.bind(1, owner);
    return sqlite3_step(statement.handle) == SQLITE_DONE;
  });
}

std::vector<SearchableItem> DesktopSearchIndex::select(const char* sql,
                                                       const std::function<void(sqlite3_stmt*)>& bind) const {
  std::vector<SearchableItem> items;
  if (!db_) return items;
  Statement statement(db_, sql);
  if (!statement.handle) return items;
  bind(statement.handle);
  while (sqlite3_step(statement.handle) == SQLITE_ROW) items.push_back(readItem(statement.handle));
  return items;
}

std::vector<SearchableItem> DesktopSearchIndex::search(const QString& query, int limit) const {
  const mivo_base::MutexLock hold(lock_);
  const QString expression = matchExpression(query);
  if (expression.isEmpty() || limit <= 0) return {};
  constexpr const char* sql =
      "SELECT items.id, items.domain, items.content_type, items.title, items.description, items.keywords, "
      "items.creator, items.added, items.modified, items.url, items.thumbnail "
      "FROM items_fts JOIN items ON items.rowid = items_fts.rowid WHERE items_fts MATCH ?1 "
      "ORDER BY items_fts.rank, items.added DESC LIMIT ?2";
  return select(sql, [&](sqlite3_stmt* statement) {
    const QByteArray bytes = expression.toUtf8();
    sqlite3_bind_text(statement, 1, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(statement, 2, limit);
  });
}

std::optional<SearchableItem> DesktopSearchIndex::item(const QString& uniqueIdentifier) const {
  const mivo_base::MutexLock hold(lock_);
  const QByteArray sql = QByteArray(kColumns) + "WHERE id = ?1";
  auto found = select(sql.constData(), [&](sqlite3_stmt* statement) {
    const QByteArray bytes = uniqueIdentifier.toUtf8();
    sqlite3_bind_text(statement, 1, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  });
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

QStringList DesktopSearchIndex::thumbnailPaths() const {
  const mivo_base::MutexLock hold(lock_);
  QStringList paths;
  for (const SearchableItem& item :
       select((QByteArray(kColumns) + "WHERE thumbnail != ''").constData(), [](sqlite3_stmt*) {}))
    paths << item.thumbnailPath;
  return paths;
}

}  // namespace mivo
