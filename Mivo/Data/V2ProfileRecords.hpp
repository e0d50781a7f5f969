// The records that the profile endpoints build from the server's answers: picks with their
// outside items, plans with their content, notes with their outgoing links, and the lenient
// readers of the untyped answers (a list or an object under a few known keys, also inside
// "data"). These are the data layer's own forms; the bookmark and notes services map them into
// their models. Points in time are seconds since 1970. Plain values and pure functions; any thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

namespace mivo {

struct V2PickExternalItem {
  QString itemId, source;
  std::optional<QString> externalId;
  QString title;
  std::optional<QString> subtitle, thumbnailUrl, url;
  std::optional<double> addedAt;
  std::optional<QString> note;
  bool operator==(const V2PickExternalItem&) const = default;
  // Strict: a required key missing, or any key of the wrong type, gives none.
  static std::optional<V2PickExternalItem> fromJSON(const QVariant& value);
};

struct V2ProfilePick {
  std::optional<QString> firestoreId;
  QString userId, title;
  std::optional<QString> description;
  QString emoji;
  std::optional<QString> category;
  bool isPublic = false, isSealed = false;
  QStringList bookmarkIds;
  std::vector<V2PickExternalItem> externalItems;
  qint64 itemCount = 0;
  std::optional<QString> thumbnailUrl;
  std::optional<double> createdAt, updatedAt;
  std::optional<QString> shareId, shareUrl;
  std::optional<qint64> viewCount;
  bool operator==(const V2ProfilePick&) const = default;
};

struct V2PlanItem {
  std::optional<QString> itemId;
  QString title, description;
  std::optional<QString> bookmarkId;
  bool operator==(const V2PlanItem&) const = default;
};

struct V2PlanSection {
  std::optional<QString> sectionId;
  QString title;
  std::optional<QString> emoji;
  std::vector<V2PlanItem> items;
  bool operator==(const V2PlanSection&) const = default;
};

struct V2PlanContent {
  std::optional<QString> overview;
  std::vector<V2PlanSection> sections;
  QStringList tips;
  bool operator==(const V2PlanContent&) const = default;
  // Strict: none when any required key is missing or any key has the wrong type.
  static std::optional<V2PlanContent> fromJSON(const QVariant& value);
};

struct V2ProfilePlan {
  std::optional<QString> firestoreId;
  QString type, title, description;
  QStringList sourceBookmarkIds;
  V2PlanContent content;
  std::optional<QString> thumbnailUrl;
  std::optional<double> createdAt;
  std::optional<QString> shareId, shareUrl;
  bool operator==(const V2ProfilePlan&) const = default;
};

enum class V2NoteLinkKind { note, bookmark, entity, tag };
QString rawValue(V2NoteLinkKind kind);
// Exact, case-sensitive.
std::optional<V2NoteLinkKind> noteLinkKindFromRawValue(const QString& raw);

struct V2NoteLinkRef {
  V2NoteLinkKind kind = V2NoteLinkKind::note;
  QString targetId, rawText, displayTitle;
  bool operator==(const V2NoteLinkRef&) const = default;
};

struct V2ProfileNote {
  std::optional<QString> firestoreId, docId;
  QString userId;
  double createdAt = 0, updatedAt = 0;
  QString title, body;
  QStringList tags;
  QMap<QString, QString> properties;
  std::optional<QString> icon;
  bool pinned = false;
  std::optional<double> archivedAt;
  std::vector<V2NoteLinkRef> outgoingLinks;
  bool operator==(const V2ProfileNote&) const = default;
};

// One note of the typed notes list; every key but icon and archivedAt is required.
struct V2NoteDTO {
  struct Link {
    QString kind, targetId, rawText, displayTitle;
  };
  QString id, title, body;
  QStringList tags;
  QMap<QString, QString> properties;
  std::vector<Link> outgoingLinks;
  std::optional<QString> icon;
  bool pinned = false;
  std::optional<QString> archivedAt;
  QString createdAt, updatedAt;
};

// The notes list answer under "items", "notes" or "data", with the cursor of the next page
// ("paging.nextCursor", a text; none at the end); throws V2DecodingError.
struct V2NoteListResponseDTO {
  std::vector<V2NoteDTO> items;
  std::optional<QString> nextCursor;
  static V2NoteListResponseDTO decodeV2(const QByteArray& body);
};

// The array of objects under the first of `keys` that holds one (or the value itself), also
// inside "data"; never fails.
QVariantList jsonObjectArray(const QVariant& value, const QStringList& keys);
// The object under the first of `keys` that holds one, also inside "data", else the value.
QVariantMap jsonObject(const QVariant& value, const QStringList& keys = {});

// `signedInUserID` stands in for a pick's missing owner (empty when nobody is signed in).
std::optional<V2ProfilePick> pickFromJSON(const QVariantMap& object, const QString& signedInUserID);
std::optional<V2ProfilePlan> planFromJSON(const QVariantMap& object);
// `now` stands in for missing or unreadable times.
V2ProfileNote noteFromDTO(const V2NoteDTO& dto, const QString& accountID, double now);
std::optional<V2ProfileNote> noteFromJSON(const QVariantMap& object, const QString& accountID, double now);
std::optional<V2NoteLinkRef> linkRefFromJSON(const QVariantMap& object);

}  // namespace mivo
