// Typed values kept in the core cache. A cached save S provides
//   CachedSaveFields cacheFields() const;       the row's id and searchable texts
//   QByteArray encodeJSON() const;              its own JSON coding (may throw)
//   static S decodeJSON(const QByteArray&);     the reverse (throws on a payload it cannot read)
//   void setStoredID(const QString&);           sets both stored ids after a read
// A record model M provides encodeJSON and decodeJSON the same way.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <optional>

#include "Data/V2JSONValue.hpp"

namespace mivo {

struct CachedSaveFields {
  QString id;
  double createdAtEpochSeconds = 0;
  std::optional<QString> title, summary;
  std::optional<QStringList> tags;
  std::optional<QString> caption, note, category;
};

template <class M>
struct CachedV2Record {
  QString id;
  M model;
};

struct CachedV2MediaURL {
  QString ownerUID;
  QString mediaObjectID;
  QString variant;
  QUrl url;
  double validUntil = 0;  // seconds since 1970
};

// A parsed JSON object or array turned into a model; none on any failure. Models read their
// dates with decodeV2DateMember.
template <class M>
std::optional<M> decodeJSONObject(const QVariant& value) {
  const int type = value.metaType().id();
  if (type != QMetaType::QVariantMap && type != QMetaType::QVariantHash && type != QMetaType::QVariantList &&
      type != QMetaType::QStringList) {
    return std::nullopt;
  }
  try {
    return M::decodeJSON(V2JSONValue::fromAny(value).encode());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace mivo
