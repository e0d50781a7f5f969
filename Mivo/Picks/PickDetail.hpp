// PickDetail: the right-hand pane of the Picks page for one pick: its header values and
// properties, and the rows of its saved items (the pick's saves in id order as they resolve,
// then its outside items). Showing another pick starts a fresh resolution; a new value of the
// same pick updates the header and outside items at once and keeps the resolved saves. `form`
// is "loading" while the first saves are resolved and none is there yet, "list" when there are
// rows, "empty" otherwise. Activating a save row asks the window to open the save; an outside
// item opens only an http or https address. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QVariantList>
#include <optional>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/PickRecords.hpp"
#include "Picks/PickSaveResolver.hpp"

namespace mivo {

class PickDetail : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Handed out by the Picks service")
  Q_PROPERTY(bool hasPick READ hasPick NOTIFY pickChanged)
  Q_PROPERTY(QString pickId READ pickId NOTIFY pickChanged)
  Q_PROPERTY(QString emoji READ emoji NOTIFY pickChanged)
  Q_PROPERTY(QString title READ title NOTIFY pickChanged)
  Q_PROPERTY(QString visibilityText READ visibilityText NOTIFY pickChanged)
  Q_PROPERTY(QString pickDescription READ pickDescription NOTIFY pickChanged)
  Q_PROPERTY(QVariantList properties READ properties NOTIFY pickChanged)
  Q_PROPERTY(int itemCount READ itemCount NOTIFY rowsChanged)
  Q_PROPERTY(QString form READ form NOTIFY rowsChanged)
  Q_PROPERTY(bool isResolving READ isResolving NOTIFY rowsChanged)

 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "save" or "external"
    RowIdRole,
    TitleRole,
    SubtitleRole,
    HasSubtitleRole,
    ThumbnailMediaObjectIdRole,
    ThumbnailUrlRole,
    HasThumbnailRole,
    TypeIconNameRole,
    SourceRole,
    HasDividerRole,
  };

  explicit PickDetail(PickSaveResolver::Fetch fetch, QObject* parent = nullptr);

  // Shows `pick` (with the id the page knows it by) against the saves in memory; none shows
  // nothing. The same id again only updates the shown values.
  void show(const std::optional<VornPick>& pick, const QString& id, const BookmarkRows& library);

  bool hasPick() const { return pick_.has_value(); }
  QString pickId() const { return id_; }
  QString emoji() const;
  QString title() const;
  QString visibilityText() const;
  QString pickDescription() const;
  QVariantList properties() const;
  // The section header's count: resolved saves and outside items.
  int itemCount() const;
  QString form() const;
  bool isResolving() const { return resolver_.isResolving(); }
  const std::vector<Bookmark>& resolvedSaves() const { return resolver_.resolved(); }
  const PickSaveResolver& resolver() const { return resolver_; }

  Q_INVOKABLE void activate(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void pickChanged();
  void rowsChanged();
  void openBookmark(const QString& id);

 private:
  void resetRows();

  PickSaveResolver resolver_;
  std::optional<VornPick> pick_;
  QString id_;
};

}  // namespace mivo
