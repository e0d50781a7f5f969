#include "MainWindow/MainWindowTypes.hpp"

#include <QHashFunctions>
#include <array>

namespace mivo {
namespace {

constexpr std::array<const char*, 20> kSidebarNames{
    "home",          "nowPlaying", "askMivo",         "constellation",
    "map",           "explore",    "collection",      "collections",
    "notes",         "note",       "canvases",        "canvas",
    "archivedNotes", "tag",        "allBookmarks",    "category",
    "platform",      "picks",      "smartCollection", "customCollection"};

template <class Enum, size_t N>
std::optional<Enum> fromRaw(const QString& raw, const std::array<const char*, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (raw == QLatin1String(names[i])) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

constexpr std::array<const char*, 2> kViewModes{"list", "grid"};
constexpr std::array<const char*, 4> kSorts{"Newest", "Oldest", "Name", "Category"};
constexpr std::array<const char*, 4> kPaneKinds{"note", "bookmark", "canvas", "askMivo"};

QString canonical(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

}  // namespace

bool SidebarItem::operator==(const SidebarItem& other) const {
  if (kind != other.kind) return false;
  return !carriesPayload(kind) || payload == other.payload || canonical(payload) == canonical(other.payload);
}

QString SidebarItem::kindName(Kind kind) { return QLatin1String(kSidebarNames[static_cast<size_t>(kind)]); }

std::optional<SidebarItem::Kind> SidebarItem::kindFromName(const QString& name) {
  return fromRaw<Kind>(name, kSidebarNames);
}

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
  const auto kind = fromRaw<Kind>(colon < 0 ? key : key.left(colon), kSidebarNames);
  if (!kind || carriesPayload(*kind) != (colon >= 0)) return std::nullopt;
  return SidebarItem{*kind, colon < 0 ? QString() : key.mid(colon + 1)};
}

size_t qHash(const SidebarItem& item, size_t seed) {
  QtPrivate::QHashCombine combine;
  seed = combine(seed, static_cast<size_t>(item.kind));
  if (SidebarItem::carriesPayload(item.kind)) seed = combine(seed, canonical(item.payload));
  return seed;
}

QString rawValue(ViewMode mode) { return QLatin1String(kViewModes[static_cast<size_t>(mode)]); }
std::optional<ViewMode> viewModeFromRawValue(const QString& raw) {
  return fromRaw<ViewMode>(raw, kViewModes);
}

QString rawValue(BookmarkSort sort) { return QLatin1String(kSorts[static_cast<size_t>(sort)]); }
std::optional<BookmarkSort> bookmarkSortFromRawValue(const QString& raw) {
  return fromRaw<BookmarkSort>(raw, kSorts);
}
const std::vector<BookmarkSort>& allBookmarkSorts() {
  static const std::vector<BookmarkSort> all{BookmarkSort::newest, BookmarkSort::oldest, BookmarkSort::title,
                                             BookmarkSort::category};
  return all;
}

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
  if (uuid.isNull() || !paneKind) return std::nullopt;
  const QJsonValue target = object.value(QStringLiteral("targetId"));
  if (!target.isUndefined() && !target.isNull() && !target.isString()) return std::nullopt;
  return Pane{uuid, *paneKind, target.isString() ? std::optional<QString>(target.toString()) : std::nullopt};
}

size_t qHash(const Pane& pane, size_t seed) {
  QtPrivate::QHashCombine combine;
  seed = combine(seed, pane.id);
  seed = combine(seed, rawValue(pane.kind));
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
