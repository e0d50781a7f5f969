/*
 * Converts sidebar items to text keys and back, and compares and hashes them. One name table
 * serves both directions: the kind's value indexes it to write a key, and a linear search reads
 * one. Whether a kind carries a payload decides the key's shape and whether the payload counts in
 * equality and hash.
 */
#include "Window/SidebarItem.hpp"

#include <QHashFunctions>
#include <array>

namespace mivo {
namespace {

// Indexed by the numeric value of Kind, so the order must match the enumerators; otherwise names
// and kinds pair up wrongly.
constexpr std::array<const char*, 20> kSidebarNames{
    "home",          "nowPlaying", "askMivo",         "constellation",
    "map",           "explore",    "collection",      "collections",
    "notes",         "note",       "canvases",        "canvas",
    "archivedNotes", "tag",        "allBookmarks",    "category",
    "platform",      "picks",      "smartCollection", "customCollection"};

QString canonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

std::optional<SidebarItem::Kind> kindFromRaw(const QString& raw) {
  for (size_t i = 0; i < kSidebarNames.size(); ++i) {
    if (raw == QLatin1String(kSidebarNames[i])) return static_cast<SidebarItem::Kind>(i);
  }
  return std::nullopt;
}

}  // namespace

bool SidebarItem::operator==(const SidebarItem& other) const {
  if (kind != other.kind) return false;
  // Payloads that differ only in Unicode composition are equal: a precomposed é matches e plus a
  // combining accent. The plain comparison comes first to spare the normalization.
  return !carriesPayload(kind) || payload == other.payload || canonical(payload) == canonical(other.payload);
}

QString SidebarItem::kindName(Kind kind) { return QLatin1String(kSidebarNames[static_cast<size_t>(kind)]); }

std::optional<SidebarItem::Kind> SidebarItem::kindFromName(const QString& name) { return kindFromRaw(name); }

QString SidebarItem::fixedTitle(Kind kind) {
  switch (kind) {
    case Kind::home:
      return QStringLiteral("Home");
    case Kind::nowPlaying:
      return QStringLiteral("Now Playing");
    case Kind::askMivo:
      return QStringLiteral("Ask Mivo");
    case Kind::constellation:
      return QStringLiteral("Reflect");
    case Kind::map:
      return QStringLiteral("Map");
    case Kind::explore:
      return QStringLiteral("Explore");
    case Kind::collection:
      return QStringLiteral("Library");
    case Kind::collections:
      return QStringLiteral("Collections");
    case Kind::notes:
      return QStringLiteral("Notes");
    case Kind::canvases:
      return QStringLiteral("Canvases");
    case Kind::archivedNotes:
      return QStringLiteral("Archived");
    case Kind::allBookmarks:
      return QStringLiteral("Your Saves");
    case Kind::picks:
      return QStringLiteral("Picks");
    // The kinds that carry a payload have no fixed title and get an empty string.
    default:
      return {};
  }
}

bool SidebarItem::carriesPayload(Kind kind) {
  switch (kind) {
    case Kind::note:
    case Kind::canvas:
    case Kind::tag:
    case Kind::category:
    case Kind::platform:
    case Kind::smartCollection:
    case Kind::customCollection:
      return true;
    default:
      return false;
  }
}

QString SidebarItem::key() const {
  const QString name = kindName(kind);
  return carriesPayload(kind) ? name + QLatin1Char(':') + payload : name;
}

std::optional<SidebarItem> SidebarItem::fromKey(const QString& key) {
  const qsizetype colon = key.indexOf(QLatin1Char(':'));
  const auto kind = kindFromRaw(colon < 0 ? key : key.left(colon));
  // The colon must be there exactly when the kind carries a payload: "home:" and "tag" fail,
  // "tag:" gives an empty payload, and "tag:a:b" splits at the first colon into tag and "a:b".
  if (!kind || carriesPayload(*kind) != (colon >= 0)) return std::nullopt;
  return SidebarItem{*kind, colon < 0 ? QString() : key.mid(colon + 1)};
}

size_t qHash(const SidebarItem& item, size_t seed) {
  QtPrivate::QHashCombine combine;
  seed = combine(seed, static_cast<size_t>(item.kind));
  // Equal items must hash alike, so this uses the canonical payload and skips one that operator==
  // ignores.
  if (SidebarItem::carriesPayload(item.kind)) seed = combine(seed, canonical(item.payload));
  return seed;
}

}  // namespace mivo
