// The records that the profile endpoints build from the server's answers: picks with their
// outside items and plans with their content (as the application's records), notes with their
// outgoing links, and the lenient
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

#include "Data/PickRecords.hpp"

namespace mivo {

// Picks and plans are the application's own records (Data/PickRecords.hpp), read here from the
// server's answers.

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
// ("paging.nextCursor", a text; none at the end); throws coding::JSONDecodingError.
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
std::optional<VornPick> pickFromJSON(const QVariantMap& object, const QString& signedInUserID);
std::optional<Plan> planFromJSON(const QVariantMap& object);
// Strict: a required key missing, or any key of the wrong type, gives none.
std::optional<PickExternalItem> pickExternalItemFromJSON(const QVariant& value);
std::optional<PlanContent> planContentFromJSON(const QVariant& value);
// `now` stands in for missing or unreadable times.
V2ProfileNote noteFromDTO(const V2NoteDTO& dto, const QString& accountID, double now);
std::optional<V2ProfileNote> noteFromJSON(const QVariantMap& object, const QString& accountID, double now);
std::optional<V2NoteLinkRef> linkRefFromJSON(const QVariantMap& object);

}  // namespace mivo
