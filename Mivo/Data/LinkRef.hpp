// LinkRef: one outgoing link of a note, as the link reading of its body resolved it, and
// LinkTargetKind, what it points at. A plain value: copied on assignment, equal and hashed over
// every field. Two JSON forms: the local record cache's (every member required, an unknown kind
// refused) and the server's (the same members, an unknown kind left to the caller to skip). Any
// thread may read, copy, compare or code it.
#pragma once

#include <QString>
#include <QVariantList>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "Data/JSONCoding.hpp"

namespace mivo {

enum class LinkTargetKind { note, bookmark, entity, tag };

QString rawValue(LinkTargetKind kind);
// Exactly "note", "bookmark", "entity" or "tag" (case-sensitive); none otherwise.
std::optional<LinkTargetKind> linkTargetKindFromRawValue(const QString& raw);

struct LinkRef {
  LinkTargetKind kind = LinkTargetKind::note;
  QString targetId;
  QString rawText;
  QString displayTitle;

  // The kind's raw text, ":", then the target id.
  QString id() const;
  bool operator==(const LinkRef&) const = default;

  nlohmann::json encode() const;
  // The cache's form; throws coding::JSONDecodingError, also for a kind it does not know.
  static LinkRef decode(const nlohmann::json& value, const coding::CodingPath& path = {});
  // The server's form; throws coding::JSONDecodingError on a missing or mistyped member and gives
  // none for a kind this version does not know.
  static std::optional<LinkRef> decodeV2(const nlohmann::json& value, const coding::CodingPath& path);
};

size_t qHash(const LinkRef& link, size_t seed = 0) noexcept;

// The links as the server's request bodies and the views take them: one map per link with "kind",
// "targetId", "rawText" and "displayTitle".
QVariantList linkObjects(const std::vector<LinkRef>& links);

}  // namespace mivo
