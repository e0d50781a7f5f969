/*
 * Turns sidebar choices into text and back, and gives them equality and a hash. Names come from
 * the enum's meta-object, so renaming an enumerator changes the keys. carriesPayload decides for
 * equality, hash, key and fromKey alike whether the payload counts.
 */
#include "Data/SidebarItem.hpp"

#include <QHashFunctions>
#include <QMetaEnum>

namespace mivo {
namespace {

QString canonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

const QMetaEnum& kinds() {
  static const QMetaEnum meta = QMetaEnum::fromType<SidebarItem::Kind>();
  return meta;
}

std::optional<SidebarItem::Kind> kindFromRaw(const QString& raw) {
  if (raw.contains(QLatin1Char(':'))) return std::nullopt;  // no scoped names
  bool known = false;
  const int value = kinds().keyToValue(raw.toLatin1().constData(), &known);
  if (!known) return std::nullopt;
  return static_cast<SidebarItem::Kind>(value);
}

}  // namespace

bool SidebarItem::operator==(const SidebarItem& other) const {
  if (kind != other.kind) return false;
  // A payload left on a kind that carries none is ignored. The raw comparison comes first and
  // spares equal texts the normalization.
  return !carriesPayload(kind) || payload == other.payload || canonical(payload) == canonical(other.payload);
}

QString SidebarItem::kindName(Kind kind) { return QLatin1String(kinds().valueToKey(static_cast<int>(kind))); }

std::optional<SidebarItem::Kind> SidebarItem::kindFromName(const QString& name) { return kindFromRaw(name); }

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
    // A new kind lands here until listed above, and its payload is then dropped from keys and
    // comparisons.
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
  // The colon must be there exactly when the kind takes a payload: "note" and "home:" fail,
  // "note:" gives an empty payload, "note:a:b" gives "a:b".
  if (!kind || carriesPayload(*kind) != (colon >= 0)) return std::nullopt;
  return SidebarItem{*kind, colon < 0 ? QString() : key.mid(colon + 1)};
}

size_t qHash(const SidebarItem& item, size_t seed) {
  QtPrivate::QHashCombine combine;
  seed = combine(seed, static_cast<size_t>(item.kind));
  // Hashes the normalized text because equality does; otherwise equal items could land in
  // different buckets.
  if (SidebarItem::carriesPayload(item.kind)) seed = combine(seed, canonical(item.payload));
  return seed;
}

}  // namespace mivo
