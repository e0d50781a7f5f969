/*
 * Turns link values into JSON and back, and into variant maps, with rawValue as the one table of
 * kind words. The reverse lookup, the id, the encoder and the map builder go through that table,
 * so a word changed there changes them together. Both decoders read the same four members through
 * an ObjectReader and part ways only over a kind they cannot match.
 */
#include "Data/LinkRef.hpp"

#include <QHash>

namespace mivo {

using coding::CodingPath;
using coding::ObjectReader;

QString rawValue(LinkTargetKind kind) {
  switch (kind) {
    case LinkTargetKind::note:
      return QStringLiteral("note");
    case LinkTargetKind::bookmark:
      return QStringLiteral("bookmark");
    case LinkTargetKind::entity:
      return QStringLiteral("entity");
    case LinkTargetKind::tag:
      return QStringLiteral("tag");
  }
  // Reached only by a value outside the enum. With no default case, a compiler can still warn when
  // a new kind lacks its word.
  return {};
}

std::optional<LinkTargetKind> linkTargetKindFromRawValue(const QString& raw) {
  // A new kind must join this list too, or its word is written but not read back.
  for (LinkTargetKind kind :
       {LinkTargetKind::note, LinkTargetKind::bookmark, LinkTargetKind::entity, LinkTargetKind::tag}) {
    if (raw == rawValue(kind)) return kind;
  }
  return std::nullopt;
}

// Links to one target share an id even when their texts differ: kind tag with target "x" gives
// "tag:x".
QString LinkRef::id() const { return rawValue(kind) + QLatin1Char(':') + targetId; }

nlohmann::json LinkRef::encode() const {
  nlohmann::json object = nlohmann::json::object();
  coding::put(object, "kind", rawValue(kind));
  coding::put(object, "targetId", targetId);
  coding::put(object, "rawText", rawText);
  coding::put(object, "displayTitle", displayTitle);
  return object;
}

LinkRef LinkRef::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader reader(value, path);
  const QString kindText = reader.requiredText("kind");
  const auto kind = linkTargetKindFromRawValue(kindText);
  // Checked before the other members are read, so an unknown kind is the error reported even when
  // targetId is missing as well.
  if (!kind) {
    throw coding::JSONDecodingError(
        coding::JSONDecodingError::Kind::dataCorrupted, reader.pathTo("kind"),
        QStringLiteral("Cannot initialize LinkTargetKind from invalid String value ") + kindText);
  }
  return LinkRef{*kind, reader.requiredText("targetId"), reader.requiredText("rawText"),
                 reader.requiredText("displayTitle")};
}

std::optional<LinkRef> LinkRef::decodeV2(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader reader(value, path);
  const QString kindText = reader.requiredText("kind");
  // The note kind is a placeholder until the kind text is matched. Reading the members first means
  // a malformed link throws even if its kind is unknown: "page" without "targetId" throws, while
  // "page" with the rest present gives none.
  LinkRef link{LinkTargetKind::note, reader.requiredText("targetId"), reader.requiredText("rawText"),
               reader.requiredText("displayTitle")};
  const auto kind = linkTargetKindFromRawValue(kindText);
  if (!kind) return std::nullopt;
  link.kind = *kind;
  return link;
}

// Hashes the fields operator== compares, so equal links hash alike. A field added to the struct
// joins equality by itself but not this hash.
size_t qHash(const LinkRef& link, size_t seed) noexcept {
  return qHashMulti(seed, static_cast<int>(link.kind), link.targetId, link.rawText, link.displayTitle);
}

QVariantList linkObjects(const std::vector<LinkRef>& links) {
  QVariantList out;
  out.reserve(static_cast<qsizetype>(links.size()));
  for (const LinkRef& link : links) {
    out.push_back(QVariantMap{{QStringLiteral("kind"), rawValue(link.kind)},
                              {QStringLiteral("targetId"), link.targetId},
                              {QStringLiteral("rawText"), link.rawText},
                              {QStringLiteral("displayTitle"), link.displayTitle}});
  }
  return out;
}

}  // namespace mivo
