// The records of custom collections: a collection, a member with the save or resource it stands
// for, the two cached snapshots, and the validation failure of a new collection. Strict JSON
// coding: required keys must be present with the right JSON type, optional keys may be absent or
// null, nothing is converted between numbers and text. Snapshot dates are seconds since
// 2001-01-01 00:00:00 UTC. Plain values; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <exception>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Data/ServiceError.hpp"

namespace mivo {

struct MacCustomCollection {
  QString id;
  QString name;
  std::optional<QString> description;
  std::optional<QString> icon;
  std::optional<QString> color;
  QString kind;
  qint64 version = 0;
  qint64 itemCount = 0;

  // The symbol shown for the icon: a few emoji map to symbols, a name of the bundled symbol set
  // stands for itself, anything else is "folder".
  QString symbolName() const;

  static MacCustomCollection fromJSON(const nlohmann::json& object);  // throws coding::JSONDecodingError
  nlohmann::json toJSON() const;
  bool operator==(const MacCustomCollection&) const = default;
};

struct MacCustomCollectionItem {
  struct BookmarkPayload {
    QString id;
    QString title;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> thumbnailMediaId;
    std::optional<QString> category;
    std::optional<QString> previewText;
    bool operator==(const BookmarkPayload&) const = default;
  };
  struct ResourcePayload {
    QString id;
    QString name;
    QString type;
    std::optional<QString> subtitle;
    std::optional<QString> imageUrl;
    std::optional<QString> imageMediaId;
    QStringList sourceBookmarkIds;
    bool operator==(const ResourcePayload&) const = default;
  };

  QString id;
  QString collectionId;
  std::optional<BookmarkPayload> bookmark;
  std::optional<ResourcePayload> resource;
  qint64 position = 0;
  std::optional<QString> reason;

  // The save the member points to: the bookmark's id, else the resource's first source save.
  std::optional<QString> linkedBookmarkId() const;
  // What lists show of a member, the first rule that applies winning.
  QString displayTitle() const;        // resource name, bookmark title, "Saved item"
  QString typeLabel() const;           // resource subtitle or type, bookmark category, "Saved item"
  QString placeholderSymbol() const;   // "sparkles" for a resource, else "bookmark"
  QUrl imageAddress() const;           // resource imageUrl, else bookmark thumbnailUrl; empty if none
  QString imageMediaObjectId() const;  // resource imageMediaId, else bookmark thumbnailMediaId

  static MacCustomCollectionItem fromJSON(const nlohmann::json& object);  // throws coding::JSONDecodingError
  nlohmann::json toJSON() const;
  bool operator==(const MacCustomCollectionItem&) const = default;
};

size_t qHash(const MacCustomCollection& collection, size_t seed = 0);
size_t qHash(const MacCustomCollectionItem& item, size_t seed = 0);

// The cached list of one user's collections, in published order.
struct MacCustomCollectionCacheSnapshot {
  std::vector<MacCustomCollection> collections;
  double updatedAt = 0;  // seconds since 1970

  QByteArray encodeJSON() const;
  static MacCustomCollectionCacheSnapshot decodeJSON(const QByteArray& body);  // throws
};

// The cached members of one collection, ordered by position.
struct MacCustomCollectionItemCacheSnapshot {
  std::vector<MacCustomCollectionItem> items;
  double updatedAt = 0;  // seconds since 1970

  QByteArray encodeJSON() const;
  static MacCustomCollectionItemCacheSnapshot decodeJSON(const QByteArray& body);  // throws
};

class MacCustomCollectionError : public ServiceError {
 public:
  enum class Case { invalidName, nameTooLong, descriptionTooLong };
  explicit MacCustomCollectionError(Case c);
  Case errorCase() const { return case_; }
  QString localizedDescription() const { return QString::fromStdString(text_); }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Case case_;
  std::string text_;
};

inline constexpr int kCollectionNameLimit = 120;
inline constexpr int kCollectionDescriptionLimit = 2000;

// User-perceived characters (extended grapheme clusters) of a text.
int graphemeCount(const QString& text);
// Whitespace and line breaks trimmed from both ends.
QString trimmedText(const QString& text);
// The first failing rule of a new collection's name and description, or none. An empty name
// is refused as invalidName only when `emptyNameFails`.
std::optional<MacCustomCollectionError::Case> collectionInputProblem(const QString& name,
                                                                     const QString& description,
                                                                     bool emptyNameFails);

// The texts lists show of a collection.
QString saveCountText(qint64 count);        // "0 saves", "1 save", "1,234 saves"
QString collectionCountText(qint64 count);  // "0 collections", "1 collection"
QString kindTitle(const QString& kind);     // "manual" -> "Manual", word by word

}  // namespace mivo
