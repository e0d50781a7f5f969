/*
 * Presents one pick as a flat list in which rows below the number of resolved saves are saves and
 * the rest index externalItems after subtracting that number. show() stores the pick and starts,
 * clears or leaves alone the resolver, whose signals then refresh the rows as answers arrive.
 * itemCount(), activate() and data() rely on the same split and have to change together.
 */
#include "Picks/PickDetail.hpp"

#include <QDesktopServices>

#include "Picks/PickTexts.hpp"

namespace mivo {

PickDetail::PickDetail(PickSaveResolver::Fetch fetch, QObject* parent)
    : QAbstractListModel(parent), resolver_(std::move(fetch)) {
  // A late answer can land between existing rows, because saves follow id order, so the whole
  // model is reset. A change of the resolving state alone alters no row and only re-announces the
  // derived properties.
  connect(&resolver_, &PickSaveResolver::resolvedChanged, this, &PickDetail::resetRows);
  connect(&resolver_, &PickSaveResolver::resolvingChanged, this, &PickDetail::rowsChanged);
}

void PickDetail::show(const std::optional<VornPick>& pick, const QString& id, const BookmarkRows& library) {
  // Both the old and the new value must exist: going from no pick to a pick always starts a
  // resolution.
  const bool samePick = pick && pick_ && id == id_;
  // An equal value returns before any signal, so views are not reset for nothing.
  if (samePick && *pick == *pick_) return;
  // Set before the resolver starts, because start() and clear() can emit resolvedChanged at once,
  // and the slot's listeners then read these members.
  pick_ = pick;
  id_ = pick ? id : QString();
  if (!samePick) {
    if (pick_)
      resolver_.start(pick_->bookmarkIds, library);
    else
      resolver_.clear();
  }
  emit pickChanged();
  resetRows();
}

QString PickDetail::emoji() const { return pick_ ? pick_->emoji : QString(); }
QString PickDetail::title() const { return pick_ ? pick_->title : QString(); }

QString PickDetail::visibilityText() const {
  if (!pick_) return {};
  return pick_->isPublic ? QStringLiteral("Public") : QStringLiteral("Private");
}

QString PickDetail::pickDescription() const {
  return pick_ ? pick_->description.value_or(QString()) : QString();
}

QVariantList PickDetail::properties() const { return pick_ ? picks::propertyRows(*pick_) : QVariantList(); }

int PickDetail::itemCount() const {
  if (!pick_) return 0;
  // Counts saves that have arrived, not ids listed, so the number grows during a resolution.
  return static_cast<int>(resolver_.resolved().size() + pick_->externalItems.size());
}

QString PickDetail::form() const {
  if (!pick_) return QStringLiteral("empty");
  // Tested before the row count, so a pick whose outside items are already there still reports
  // "loading" until its first save arrives or the resolution ends.
  if (resolver_.isResolving() && resolver_.resolved().empty()) return QStringLiteral("loading");
  return rowCount() > 0 ? QStringLiteral("list") : QStringLiteral("empty");
}

void PickDetail::activate(int row) {
  const int saves = static_cast<int>(resolver_.resolved().size());
  if (!pick_ || row < 0 || row >= rowCount()) return;
  if (row < saves) {
    emit openBookmark(resolver_.resolved()[static_cast<size_t>(row)].id());
    return;
  }
  // With 2 saves, row 3 is outside item 1.
  const PickExternalItem& item = pick_->externalItems[static_cast<size_t>(row - saves)];
  if (const auto url = picks::webAddress(item.url)) QDesktopServices::openUrl(*url);
}

int PickDetail::rowCount(const QModelIndex& parent) const {
  // A list has no children, so a valid parent has zero rows.
  if (parent.isValid() || !pick_) return 0;
  return itemCount();
}

QVariant PickDetail::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  // Depends on position alone, so it is answered before the split: of 3 rows, 0 and 1 have a
  // divider and 2 has none.
  if (role == HasDividerRole) return row + 1 < rowCount();
  const int saves = static_cast<int>(resolver_.resolved().size());
  if (row < saves) {
    const Bookmark& b = resolver_.resolved()[static_cast<size_t>(row)];
    switch (role) {
      case KindRole:
        return QStringLiteral("save");
      case RowIdRole:
        return b.id();
      case TitleRole:
      case Qt::DisplayRole:
        return b.displayTitle();
      case SubtitleRole:
        // The fallback means a save's subtitle is never empty, which is why HasSubtitleRole can be
        // a plain true.
        return b.category && !b.category->isEmpty() ? *b.category : QStringLiteral("Save");
      case HasSubtitleRole:
        return true;
      case ThumbnailMediaObjectIdRole:
        return b.thumbnailMediaObjectId.value_or(QString());
      case ThumbnailUrlRole: {
        const auto url = b.thumbnailURL();
        return url ? *url : QUrl();
      }
      case HasThumbnailRole:
        return true;
      case TypeIconNameRole:
        return b.typeIconName();
      case SourceRole:
        return QString();
      default:
        return {};
    }
  }
  if (!pick_) return {};
  const PickExternalItem& item = pick_->externalItems[static_cast<size_t>(row - saves)];
  // An address that webAddress() refuses counts as no thumbnail, so both thumbnail roles below
  // agree.
  const auto thumbnail = picks::webAddress(item.thumbnailUrl);
  switch (role) {
    case KindRole:
      return QStringLiteral("external");
    case RowIdRole:
      return item.itemId;
    case TitleRole:
    case Qt::DisplayRole:
      return item.title;
    case SubtitleRole:
      return item.subtitle.value_or(QString());
    case HasSubtitleRole:
      return item.subtitle.has_value();
    case ThumbnailMediaObjectIdRole:
      return QString();
    case ThumbnailUrlRole:
      return thumbnail ? *thumbnail : QUrl();
    case HasThumbnailRole:
      return thumbnail.has_value();
    case TypeIconNameRole:
      return QStringLiteral("link");
    case SourceRole:
      return item.source.toUpper();
    default:
      return {};
  }
}

QHash<int, QByteArray> PickDetail::roleNames() const {
  // QML delegates bind to these names, so renaming one breaks them. The base class's names are not
  // merged in.
  return {{KindRole, "kind"},
          {RowIdRole, "rowId"},
          {TitleRole, "title"},
          {SubtitleRole, "subtitle"},
          {HasSubtitleRole, "hasSubtitle"},
          {ThumbnailMediaObjectIdRole, "thumbnailMediaObjectId"},
          {ThumbnailUrlRole, "thumbnailURL"},
          {HasThumbnailRole, "hasThumbnail"},
          {TypeIconNameRole, "typeIconName"},
          {SourceRole, "source"},
          {HasDividerRole, "hasDivider"}};
}

void PickDetail::resetRows() {
  beginResetModel();
  endResetModel();
  emit rowsChanged();
}

}  // namespace mivo
