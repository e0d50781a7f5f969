// DesktopSearchIndex: the desktop's search index of saves and notes, one SQLite file with an
// FTS5 table over the items' titles, descriptions and keywords, read by the desktop's search
// provider. Writes are single transactions: a failure leaves the file as it was and is logged.
// It also records whose items it holds, so that a change of account or backend can empty it.
// A file that cannot be opened leaves an index that keeps nothing. Any thread: one call at a
// time uses the file's connection, the others wait for it.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/SearchIndex.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_sql {
class Connection;
class Statement;
}  // namespace mivo_sql

namespace mivo {

class DesktopSearchIndex : public SearchIndex {
 public:
  explicit DesktopSearchIndex(const QString& filePath);
  ~DesktopSearchIndex() override;
  DesktopSearchIndex(const DesktopSearchIndex&) = delete;
  DesktopSearchIndex& operator=(const DesktopSearchIndex&) = delete;

  bool isOpen() const { return db_ != nullptr; }
  void replaceDomain(const QString& domainIdentifier, std::vector<SearchableItem> items) override;
  std::optional<QString> addOrReplace(std::vector<SearchableItem> items) override;
  void remove(const QStringList& uniqueIdentifiers) override;
  // Removes every item and the recorded owner.
  void clear();

  // The bytes of the file's pages the connection holds in memory between writes.
  qint64 cachedBytes() const;

  std::optional<QString> owner() const;
  void setOwner(const QString& owner);

  // The items whose title, description or keywords hold every word of `query` (each as the start
  // of a word, case and accents ignored), best match first; the query's characters are only ever
  // matched as text. Nothing for a query without words.
  std::vector<SearchableItem> search(const QString& query, int limit) const;
  std::optional<SearchableItem> item(const QString& uniqueIdentifier) const;
  // Every item's thumbnail file, for the thumbnail folder's upkeep.
  QStringList thumbnailPaths() const;

 private:
  // Runs `work` in one transaction: true when it committed, else the failure is in lastError_.
  bool transaction(const std::function<void()>& work) REQUIRES(lock_);
  struct ItemWrites;
  static void insert(ItemWrites& writes, const SearchableItem& item);
  static void removeOne(ItemWrites& writes, const QString& uniqueIdentifier);
  static void write(ItemWrites& writes, const SearchableItem& item);
  // The items of a query of kColumns' form; nothing when it fails.
  std::vector<SearchableItem> select(std::string_view sql,
                                     const std::function<void(mivo_sql::Statement&)>& bind) const
      REQUIRES(lock_);

  mutable mivo_base::Mutex lock_;
  // Null when the file could not be opened; used under lock_.
  const std::unique_ptr<mivo_sql::Connection> db_;
  QString lastError_ GUARDED_BY(lock_);  // of the last failed transaction
};

}  // namespace mivo
