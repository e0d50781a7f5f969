/*
 * Turns a side pane into JSON and back, hashes it, and gives each kind its raw name, icon and
 * title. Writing, reading and hashing share one table of raw names, indexed by the enum's numeric
 * value. Reading refuses a bad object instead of repairing it, so a pane from fromJson has a
 * non-null id and a known kind.
 */
#include "MainWindow/MainWindowTypes.hpp"

#include <QHashFunctions>
#include <array>

namespace mivo {
namespace {

template <class Enum, size_t N>
std::optional<Enum> fromRaw(const QString& raw, const std::array<const char*, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (raw == QLatin1String(names[i])) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// Must keep the order of Pane::Kind, with an entry for each kind: "canvas" is at index 2, the
// value of Kind::canvas. The match is exact, so "Canvas" gives none.
constexpr std::array<const char*, 4> kPaneKinds{"note", "bookmark", "canvas", "askMivo"};

}  // namespace

QString rawValue(Pane::Kind kind) { return QLatin1String(kPaneKinds[static_cast<size_t>(kind)]); }
std::optional<Pane::Kind> paneKindFromRawValue(const QString& raw) {
  return fromRaw<Pane::Kind>(raw, kPaneKinds);
}
const std::vector<Pane::Kind>& allPaneKinds() {
  static const std::vector<Pane::Kind> all{Pane::Kind::note, Pane::Kind::bookmark, Pane::Kind::canvas,
                                           Pane::Kind::askMivo};
  return all;
}

QJsonObject Pane::toJson() const {
  QJsonObject object{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
                     {QStringLiteral("kind"), rawValue(kind)}};
  if (targetId) object.insert(QStringLiteral("targetId"), *targetId);
  return object;
}

std::optional<Pane> Pane::fromJson(const QJsonObject& object) {
  const QJsonValue id = object.value(QStringLiteral("id"));
  const QJsonValue kind = object.value(QStringLiteral("kind"));
  if (!id.isString() || !kind.isString()) return std::nullopt;
  const QUuid uuid = QUuid::fromString(id.toString());
  const auto paneKind = paneKindFromRawValue(kind.toString());
  // QUuid::fromString answers malformed text with a null id, so this one test covers both.
  if (uuid.isNull() || !paneKind) return std::nullopt;
  const QJsonValue target = object.value(QStringLiteral("targetId"));
  // A missing or null target means no target; another type, such as a number, refuses the whole
  // pane.
  if (!target.isUndefined() && !target.isNull() && !target.isString()) return std::nullopt;
  return Pane{uuid, *paneKind, target.isString() ? std::optional<QString>(target.toString()) : std::nullopt};
}

size_t qHash(const Pane& pane, size_t seed) {
  QtPrivate::QHashCombine combine;
  seed = combine(seed, pane.id);
  seed = combine(seed, rawValue(pane.kind));
  // Tells a pane without a target from one whose target is empty, as operator== does.
  seed = combine(seed, pane.targetId.has_value());
  if (pane.targetId) seed = combine(seed, *pane.targetId);
  return seed;
}

QString paneIconName(Pane::Kind kind) {
  switch (kind) {
    case Pane::Kind::note:
      return QStringLiteral("doc.text");
    case Pane::Kind::bookmark:
      return QStringLiteral("bookmark");
    case Pane::Kind::canvas:
      return QStringLiteral("rectangle.3.group");
    case Pane::Kind::askMivo:
      return QStringLiteral("sparkles");
  }
  // Reached only by a value outside the enum. With no default case, the compiler can warn when a
  // new kind is not handled.
  return {};
}

QString paneTitle(Pane::Kind kind) {
  switch (kind) {
    case Pane::Kind::note:
      return QStringLiteral("Note");
    case Pane::Kind::bookmark:
      return QStringLiteral("Bookmark");
    case Pane::Kind::canvas:
      return QStringLiteral("Canvas");
    case Pane::Kind::askMivo:
      return QStringLiteral("Ask Mivo");
  }
  return {};
}

}  // namespace mivo
