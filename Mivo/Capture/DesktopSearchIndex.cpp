#include "Capture/DesktopSearchIndex.hpp"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <functional>

#include "Data/AppLog.hpp"
#include "mivo_sql/connection.hpp"
#include "mivo_sql/transaction.hpp"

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

// Binds text as UTF-8; an empty string binds '' (never NULL).
void bindText(mivo_sql::Statement& statement, int index, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  statement.bind(index, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString columnText(const mivo_sql::Statement& statement, int column) {
  return QString::fromStdString(statement.as_text(column));
}

// One row of kColumns.
SearchableItem readItem(const mivo_sql::Statement& row) {
  SearchableItem item;
  item.uniqueIdentifier = columnText(row, 0);
  item.domainIdentifier = columnText(row, 1);
  item.contentType = columnText(row, 2);
  item.title = columnText(row, 3);
  item.contentDescription = columnText(row, 4);
  const QString keywords = columnText(row, 5);
  if (!keywords.isEmpty()) item.keywords = keywords.split(kKeywordSeparator);
  item.creator = columnText(row, 6);
  item.addedDate = row.as_real(7);
  item.modificationDate = row.as_real(8);
  item.url = columnText(row, 9);
  item.thumbnailPath = columnText(row, 10);
  return item;
}

// The index's connection, or null (logged) when the file cannot be opened or given its schema.
std::unique_ptr<mivo_sql::Connection> openIndex(const QString& filePath) {
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  try {
    auto db = std::make_unique<mivo_sql::Connection>(mivo_sql::Connection::open(
        filePath.toUtf8().constData(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX));
    db->exec(kSchema);
    db->set_busy_timeout(2000);
    return db;
  } catch (const mivo_sql::Error& e) {
    qCCritical(AppLog::search, "Could not open the search index %s: %s", qUtf8Printable(filePath),
               e.message().c_str());
    return nullptr;
  }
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
  mivo_sql::Statement stored;
  mivo_sql::Statement removal;
  mivo_sql::Statement insertion;
  explicit ItemWrites(const mivo_sql::Connection& db)
      : stored(db.prepare_once(std::string(kColumns) + "WHERE id = ?1")),
        // A plain DELETE (never INSERT OR REPLACE, whose implied delete skips the trigger).
        removal(db.prepare_once("DELETE FROM items WHERE id = ?1")),
        insertion(db.prepare_once(
            "INSERT INTO items(id, domain, content_type, title, description, keywords, creator, added, "
            "modified, url, thumbnail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")) {}
};

DesktopSearchIndex::DesktopSearchIndex(const QString& filePath) : db_(openIndex(filePath)) {}

DesktopSearchIndex::~DesktopSearchIndex() = default;

bool DesktopSearchIndex::transaction(const std::function<void()>& work) {
  std::optional<mivo_sql::Transaction> tx;
  try {
    tx.emplace(*db_, mivo_sql::Transaction::Begin::Immediate);
  } catch (const mivo_sql::Error& e) {
    lastError_ = QString::fromStdString(e.message());
    return false;
  }
  bool committed = false;
  try {
    work();
    tx->commit();
    committed = true;
  } catch (const mivo_sql::Error& e) {
    lastError_ = QString::fromStdString(e.message());
    qCCritical(AppLog::search, "Search index write failed: %s", qUtf8Printable(lastError_));
  }
  tx.reset();  // rolls back what did not commit
  // The desktop's search provider reads the file, seldom this process: the pages a write went
  // through (megabytes for a large library's) are not kept to the next one.
  sqlite3_db_release_memory(db_->handle());
  return committed;
}

qint64 DesktopSearchIndex::cachedBytes() const {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return 0;
  int used = 0;
  int highest = 0;
  if (sqlite3_db_status(db_->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK) return 0;
  return used;
}

void DesktopSearchIndex::insert(ItemWrites& writes, const SearchableItem& item) {
  mivo_sql::Statement& statement = writes.insertion;
  statement.reset();
  bindText(statement, 1, item.uniqueIdentifier);
  bindText(statement, 2, item.domainIdentifier);
  bindText(statement, 3, item.contentType);
  bindText(statement, 4, item.title);
  bindText(statement, 5, item.contentDescription);
  bindText(statement, 6, item.keywords.join(kKeywordSeparator));
  bindText(statement, 7, item.creator);
  statement.bind(8, item.addedDate);
  statement.bind(9, item.modificationDate);
  bindText(statement, 10, item.url);
  bindText(statement, 11, item.thumbnailPath);
  statement.run();
}

void DesktopSearchIndex::removeOne(ItemWrites& writes, const QString& uniqueIdentifier) {
  writes.removal.reset();
  bindText(writes.removal, 1, uniqueIdentifier);
  writes.removal.run();
}

// An item the index holds as it is stays: rewriting it would rewrite its full-text entries, the
// most costly part of a write, and a library is indexed whole after every full refresh.
void DesktopSearchIndex::write(ItemWrites& writes, const SearchableItem& item) {
  writes.stored.reset();
  bindText(writes.stored, 1, item.uniqueIdentifier);
  if (writes.stored.step() && readItem(writes.stored) == item) return;
  writes.stored.reset();
  removeOne(writes, item.uniqueIdentifier);
  insert(writes, item);
}

void DesktopSearchIndex::replaceDomain(const QString& domainIdentifier, std::vector<SearchableItem> items) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&] {
    auto statement = db_->prepare_once("DELETE FROM items WHERE domain = ?1");
    bindText(statement, 1, domainIdentifier);
    statement.run();
    ItemWrites writes(*db_);
    for (SearchableItem& item : items) {
      item.domainIdentifier = domainIdentifier;
      // A list that names one item twice keeps its last entry.
      removeOne(writes, item.uniqueIdentifier);
      insert(writes, item);
    }
  });
}

std::optional<QString> DesktopSearchIndex::addOrReplace(std::vector<SearchableItem> items) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return QStringLiteral("The search index could not be opened.");
  const bool written = transaction([&] {
    ItemWrites writes(*db_);
    for (const SearchableItem& item : items) write(writes, item);
  });
  if (written) return std::nullopt;
  return lastError_.isEmpty() ? QStringLiteral("The search index could not be written.") : lastError_;
}

void DesktopSearchIndex::remove(const QStringList& uniqueIdentifiers) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&] {
    ItemWrites writes(*db_);
    for (const QString& id : uniqueIdentifiers) removeOne(writes, id);
  });
}

void DesktopSearchIndex::clear() {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&] {
    db_->exec("DELETE FROM items");
    db_->exec("DELETE FROM meta");
    db_->exec("INSERT INTO items_fts(items_fts) VALUES ('delete-all')");
  });
}

std::optional<QString> DesktopSearchIndex::owner() const {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return std::nullopt;
  try {
    auto statement = db_->prepare_once("SELECT value FROM meta WHERE key = 'owner'");
    if (!statement.step()) return std::nullopt;
    return columnText(statement, 0);
  } catch (const mivo_sql::Error&) {
    return std::nullopt;
  }
}

void DesktopSearchIndex::setOwner(const QString& owner) {
  const mivo_base::MutexLock hold(lock_);
  if (!db_) return;
  transaction([&] {
    auto statement = db_->prepare_once("INSERT OR REPLACE INTO meta(key, value) VALUES ('owner', ?1)");
    bindText(statement, 1, owner);
    statement.run();
  });
}

std::vector<SearchableItem> DesktopSearchIndex::select(
    std::string_view sql, const std::function<void(mivo_sql::Statement&)>& bind) const {
  std::vector<SearchableItem> items;
  if (!db_) return items;
  try {
    auto statement = db_->prepare_once(sql);
    bind(statement);
    while (statement.step()) items.push_back(readItem(statement));
  } catch (const mivo_sql::Error&) {
    // A read that fails part way gives what it read.
  }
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
  return select(sql, [&](mivo_sql::Statement& statement) {
    bindText(statement, 1, expression);
    statement.bind(2, limit);
  });
}

std::optional<SearchableItem> DesktopSearchIndex::item(const QString& uniqueIdentifier) const {
  const mivo_base::MutexLock hold(lock_);
  auto found = select(std::string(kColumns) + "WHERE id = ?1",
                      [&](mivo_sql::Statement& statement) { bindText(statement, 1, uniqueIdentifier); });
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

QStringList DesktopSearchIndex::thumbnailPaths() const {
  const mivo_base::MutexLock hold(lock_);
  QStringList paths;
  for (const SearchableItem& item :
       select(std::string(kColumns) + "WHERE thumbnail != ''", [](mivo_sql::Statement&) {}))
    paths << item.thumbnailPath;
  return paths;
}

}  // namespace mivo
