// Note: one user note with its Markdown body, tags, string properties, icon, pin and archive
// state, and the outgoing links computed from its body; the one record of a note from the
// server's answers through the local cache to the views. A plain value: copied on assignment,
// equal and hashed over every field. Two JSON forms: the local record cache's payload (dates are
// seconds since 2001-01-01 UTC, firestoreId and docId are never written) and the server's (an
// "id", dates as v2 texts, no owner). Points in time are seconds since 1970 in memory. Any thread
// may read, copy, compare or code it.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "Data/JSONCoding.hpp"
#include "Data/LinkRef.hpp"

namespace mivo {

struct Note {
  std::optional<QString> firestoreId;
  std::optional<QString> docId;
  QString userId;
  double createdAt = 0;
  double updatedAt = 0;
  QString title;
  QString body;
  QStringList tags;
  QMap<QString, QString> properties;
  std::optional<QString> icon;
  bool pinned = false;
  std::optional<double> archivedAt;
  std::vector<LinkRef> outgoingLinks;

  // firestoreId when present (also empty), else docId, else userId + "_" + the whole seconds of
  // createdAt since 1970, truncated toward zero.
  QString id() const;
  // The trimmed title; else the first non-empty body line trimmed of spaces and tabs, cut to 80
  // user-perceived characters; else "Untitled".
  QString displayTitle() const;
  // The first three tags joined with " · "; none without tags.
  std::optional<QString> tagSummary() const;
  bool isArchived() const { return archivedAt.has_value(); }

  bool operator==(const Note&) const = default;

  // The cache's JSON form. decode throws coding::JSONDecodingError on a missing required key, a
  // null in one or a value of the wrong type; nothing partial is returned.
  nlohmann::json encode() const;
  static Note decode(const nlohmann::json& value);
  QByteArray encodeJSON() const;
  static Note decodeJSON(const QByteArray& payload);
  void setStoredID(const QString& id) { firestoreId = docId = id; }

  // The server's form: every member required but "icon" and "archivedAt"; "id" becomes
  // firestoreId and docId; dates are v2 texts, an unreadable createdAt or updatedAt reads as
  // `now` and an unreadable archivedAt as none; links of a kind this version does not know are
  // left out. The wire names no owner: userId stays empty. Throws coding::JSONDecodingError.
  static Note decodeV2(const nlohmann::json& value, const coding::CodingPath& path, double now);
};
// Lines split at LF, VT, FF, CR, U+0085, U+2028 and U+2029, empty lines left out.
QStringList nonEmptyLines(const QString& text);

size_t qHash(const Note& note, size_t seed = 0) noexcept;

}  // namespace mivo
