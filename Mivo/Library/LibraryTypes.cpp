#include "Library/LibraryTypes.hpp"

#include <QHashFunctions>
#include <QJsonValue>

namespace mivo {
namespace {

constexpr std::array<std::string_view, 20> kCaseNames{
    "home",          "nowPlaying", "askMivo",         "constellation",
    "map",           "explore",    "collection",      "collections",
    "notes",         "note",       "canvases",        "canvas",
    "archivedNotes", "tag",        "allBookmarks",    "category",
    "platform",      "picks",      "smartCollection", "customCollection"};

bool canonicallyEqual(const QString& a, const QString& b) {
  if (a == b) return true;
  return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

}  // namespace

bool SidebarItem::carriesPayload(Case c) {
  switch (c) {
    case Case::note:
    case Case::canvas:
    case Case::tag:
    case Case::category:
    case Case::platform:
    case Case::smartCollection:
    case Case::customCollection:
      return true;
    default:
      return false;
  }
}

std::optional<SidebarItem::Case> SidebarItem::caseFromName(std::string_view name) {
  for (size_t i = 0; i < kCaseNames.size(); ++i) {
    if (kCaseNames[i] == name) return static_cast<Case>(i);
  }
  return std::nullopt;
}

std::string_view SidebarItem::caseName(Case c) { return kCaseNames[static_cast<size_t>(c)]; }

bool operator==(const SidebarItem& a, const SidebarItem& b) {
  if (a.case_ != b.case_) return false;
  return !SidebarItem::carriesPayload(a.case_) || canonicallyEqual(a.payload_, b.payload_);
}

size_t qHash(const SidebarItem& item, size_t seed) {
  size_t h = ::qHash(static_cast<size_t>(item.kind()), seed);
  if (SidebarItem::carriesPayload(item.kind())) {
    h = ::qHash(item.payload().normalized(QString::NormalizationForm_C), h);
  }
  return h;
}

QString rawValue(ViewMode mode) {
  return mode == ViewMode::list ? QStringLiteral("list") : QStringLiteral("grid");
}

std::optional<ViewMode> viewModeFromRaw(const QString& raw) {
  if (raw == QLatin1String("list")) return ViewMode::list;
  if (raw == QLatin1String("grid")) return ViewMode::grid;
  return std::nullopt;
}

QString tabTitle(ViewMode mode) {
  return mode == ViewMode::list ? QStringLiteral("Table") : QStringLiteral("Gallery");
}

QString rawValue(BookmarkSort sort) {
  switch (sort) {
    case BookmarkSort::newest:
      return QStringLiteral("Newest");
    case BookmarkSort::oldest:
      return QStringLiteral("Oldest");
    case BookmarkSort::title:
      return QStringLiteral("Name");
    case BookmarkSort::category:
      return QStringLiteral("Category");
  }
  return {};
}

QString displayName(BookmarkSort sort) { return rawValue(sort); }

QString symbolName(BookmarkSort sort) {
  switch (sort) {
    case BookmarkSort::newest:
      return QStringLiteral("arrow.down");
    case BookmarkSort::oldest:
      return QStringLiteral("arrow.up");
    case BookmarkSort::title:
      return QStringLiteral("textformat");
    case BookmarkSort::category:
      return QStringLiteral("tag");
  }
  return {};
}

std::optional<BookmarkSort> bookmarkSortFromRaw(const QString& raw) {
  for (BookmarkSort sort : kAllBookmarkSorts) {
    if (rawValue(sort) == raw) return sort;
  }
  return std::nullopt;
}

QString rawValue(Pane::Kind kind) {
  switch (kind) {
    case Pane::Kind::note:
      return QStringLiteral("note");
    case Pane::Kind::bookmark:
      return QStringLiteral("bookmark");
    case Pane::Kind::canvas:
      return QStringLiteral("canvas");
    case Pane::Kind::askMivo:
      return QStringLiteral("askMivo");
  }
  return {};
}

std::optional<Pane::Kind> paneKindFromRaw(const QString& raw) {
  for (Pane::Kind kind : Pane::allKinds) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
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

QJsonObject Pane::toJSON() const {
  QJsonObject object{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
                     {QStringLiteral("kind"), rawValue(kind)}};
  if (targetId) object.insert(QStringLiteral("targetId"), *targetId);
  return object;
}

std::optional<Pane> Pane::fromJSON(const QJsonObject& object) {
  const QJsonValue idValue = object.value(QStringLiteral("id"));
  const QJsonValue kindValue = object.value(QStringLiteral("kind"));
  if (!idValue.isString() || !kindValue.isString()) return std::nullopt;
  const QUuid id = QUuid::fromString(idValue.toString());
  const auto kind = paneKindFromRaw(kindValue.toString());
  if (id.isNull() || !kind) return std::nullopt;
  Pane pane{id, *kind, std::nullopt};
  const QJsonValue target = object.value(QStringLiteral("targetId"));
  if (target.isString()) {
    pane.targetId = target.toString();
  } else if (!target.isUndefined() && !target.isNull()) {
    return std::nullopt;
  }
  return pane;
}

bool operator==(const Pane& a, const Pane& b) {
  if (a.id != b.id || a.kind != b.kind || a.targetId.has_value() != b.targetId.has_value()) return false;
  return !a.targetId || canonicallyEqual(*a.targetId, *b.targetId);
}

size_t qHash(const Pane& pane, size_t seed) {
  size_t h = ::qHash(pane.id, seed);
  h = ::qHash(rawValue(pane.kind), h);
  h = ::qHash(pane.targetId.has_value(), h);
  if (pane.targetId) h = ::qHash(pane.targetId->normalized(QString::NormalizationForm_C), h);
  return h;
}

}  // namespace mivo
