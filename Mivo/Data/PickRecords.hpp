// Picks (hand-curated collections of saves and outside items) and plans (structured documents
// made from saves). Plain values with a strict JSON form (required keys must be present with
// their type; optional ones may be missing or null; absent values are not written), equality
// and hashing over every field. Points in time are seconds since 1970; the local record cache
// codes them with DateForm::referenceSeconds. Any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "Data/JSONCoding.hpp"

namespace mivo {

#define MIVO_VALUE_RECORD(Type)                                                             \
  static Type decode(const nlohmann::json& value,                                           \
                     coding::DateForm dates = coding::DateForm::referenceSeconds,           \
                     const coding::CodingPath& path = {});                                  \
  nlohmann::json encode(coding::DateForm dates = coding::DateForm::referenceSeconds) const; \
  bool operator==(const Type&) const = default;                                             \
  friend size_t qHash(const Type& record, size_t seed = 0) { return hashEncoded(record.encode(), seed); }

struct PickExternalItem {
  QString itemId;
  QString source;
  std::optional<QString> externalId;
  QString title;
  std::optional<QString> subtitle, thumbnailUrl, url;
  std::optional<double> addedAt;
  std::optional<QString> note;
  const QString& id() const { return itemId; }
  MIVO_VALUE_RECORD(PickExternalItem)
};

struct VornPick {
  std::optional<QString> firestoreId;
  QString userId;
  QString title;
  std::optional<QString> description;
  QString emoji;
  std::optional<QString> category;
  bool isPublic = false;
  bool isSealed = false;
  QStringList bookmarkIds;
  std::vector<PickExternalItem> externalItems;
  qint64 itemCount = 0;
  std::optional<QString> thumbnailUrl;
  std::optional<double> createdAt, updatedAt;
  std::optional<QString> shareId, shareUrl;
  std::optional<qint64> viewCount;

  // firestoreId, else a new random UUID on every read.
  QString id() const;
  // "1 save", "N saves", with " · Sealed" for a sealed pick.
  QString countLabel() const;
  MIVO_VALUE_RECORD(VornPick)
  QByteArray encodeJSON() const { return coding::dumpJSON(encode()); }
  static VornPick decodeJSON(const QByteArray& payload) { return decode(coding::parseJSON(payload)); }
};

struct PlanItem {
  std::optional<QString> itemId;
  QString title;
  QString description;
  std::optional<QString> bookmarkId;
  // itemId, else title immediately followed by description.
  QString id() const;
  MIVO_VALUE_RECORD(PlanItem)
};

struct PlanSection {
  std::optional<QString> sectionId;
  QString title;
  std::optional<QString> emoji;
  std::vector<PlanItem> items;
  // sectionId, else title.
  QString id() const;
  MIVO_VALUE_RECORD(PlanSection)
};

struct PlanContent {
  std::optional<QString> overview;
  std::vector<PlanSection> sections;
  QStringList tips;
  MIVO_VALUE_RECORD(PlanContent)
};

struct Plan {
  std::optional<QString> firestoreId;
  QString type;
  QString title;
  QString description;
  QStringList sourceBookmarkIds;
  PlanContent content;
  std::optional<QString> thumbnailUrl;
  std::optional<double> createdAt;
  std::optional<QString> shareId, shareUrl;

  // firestoreId, else a new random UUID on every read.
  QString id() const;
  MIVO_VALUE_RECORD(Plan)
  QByteArray encodeJSON() const { return coding::dumpJSON(encode()); }
  static Plan decodeJSON(const QByteArray& payload) { return decode(coding::parseJSON(payload)); }
};

#undef MIVO_VALUE_RECORD

// A new random UUID in its 36-character upper-case form.
QString newUpperUUID();

}  // namespace mivo
