// The records of the library of resources: the rows of the resource summary answer, the
// folders built from them (one per canonical resource type), the resource items of the
// library, the snapshot of one user's library and its cache entry, and the pure rules that
// build folders, pick the recent list and merge artwork-resolved items. Plain values and pure
// functions; any thread.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace mivo {

// One resource item in its JSON form: "name", "type", "mentionCount" and "bookmarkIds" are
// required, every other key is carried as it is. The bookmark service owns its full model.
struct V2LibraryResourceItem {
  QVariantMap fields;

  // Throws coding::JSONDecodingError when a required key is missing or of the wrong type.
  static V2LibraryResourceItem fromJSON(const QVariantMap& object);
  QString name() const { return fields.value(QStringLiteral("name")).toString(); }
  QString type() const { return fields.value(QStringLiteral("type")).toString(); }
  std::optional<QString> docId() const;
  // `docId` when present (even empty), else the lower-cased type, "|" and the lower-cased name.
  QString id() const;
  bool operator==(const V2LibraryResourceItem&) const = default;
};

using V2ResourcesByType = QMap<QString, std::vector<V2LibraryResourceItem>>;

struct V2LibrarySummaryDTO {
  QString type;
  qint64 count = 0;
  QStringList examples;
};

// The rows of the summary answer, under "summaries", "items" or "data".
struct V2LibrarySummaryResponseDTO {
  std::vector<V2LibrarySummaryDTO> items;
  static V2LibrarySummaryResponseDTO decodeV2(const QByteArray& body);
};

struct V2LibraryFolder {
  QString type;
  QStringList backendTypes;
  qint64 count = 0;
  QStringList examples;
  bool operator==(const V2LibraryFolder&) const = default;
};

struct V2LibrarySnapshot {
  std::vector<V2LibraryFolder> folders;
  V2ResourcesByType resourcesByType;
  std::vector<V2LibraryResourceItem> recentResources;
  bool operator==(const V2LibrarySnapshot&) const = default;
};

// The persisted form of one user's snapshot; every key strict on reading.
struct V2LibraryCacheEntry {
  V2LibrarySnapshot snapshot;
  double savedAt = 0;  // seconds since 1970
  QByteArray encodeJSON() const;
  static V2LibraryCacheEntry decodeJSON(const QByteArray& bytes);
};

// The folder type of a backend resource type ("tv-show" gives "TV Show"); other types trimmed.
QString libraryFolderType(const QString& backendType);
// Folders in order: larger count first, then type by locale-aware case-insensitive order.
std::vector<V2LibraryFolder> makeLibraryFolders(const std::vector<V2LibrarySummaryDTO>& rows);
// Up to two songs and a recipe first, then the answer in order, distinct, at most `limit`.
std::vector<V2LibraryResourceItem> selectRecentResources(const std::vector<V2LibraryResourceItem>& recent,
                                                         const V2ResourcesByType& resourcesByType, int limit);
// The type lists with every item that the resolved list also holds replaced by its resolved form.
V2ResourcesByType mergeResolvedResources(const std::vector<V2LibraryResourceItem>& resolved,
                                         const V2ResourcesByType& resourcesByType);

}  // namespace mivo
