// The visible saves as a list model. Each recomputation is applied as the smallest set of
// structural changes the views can animate: runs of removed rows, one layout change carrying the
// persistent indexes when the surviving rows change order (a new sort order), runs of inserted
// rows, and data changes for saves whose content changed in a new snapshot. A change of more
// than kMaxChangeRuns runs of removed and inserted rows (a search over a large library) is made
// in place instead, never as a reset: the count changes by one run at the end, then one layout
// change puts every save in its row and carries the persistent indexes of the saves that stay, so
// a view keeps its delegates and only reads them new data; rowsReplaced() follows it.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QSet>
#include <functional>
#include <memory>
#include <vector>

#include "Library/VisibleSavesPipeline.hpp"

namespace mivo {

class VisibleSavesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The library browser owns its model.")
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    DisplayTitleRole,
    CategoryRole,
    TypeRole,
    PlatformRole,
    OriginalUrlRole,
    StatusRole,
    IsNoteRole,
    HasWebLinkRole,
    IsSelectedRole,
    // What the bookmark card and list row show of the save (BookmarkCardRules).
    CardDataRole,
    RowDataRole,
  };

  static constexpr size_t kMaxChangeRuns = 128;

  explicit VisibleSavesModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Recomputes the rows over the current snapshot.
  void update(const PipelineInputs& inputs, const std::vector<LibrarySmartCollection>& smartCollections);
  // Takes a new snapshot of the loaded saves and recomputes.
  void replaceSnapshot(SaveSnapshot saves, const PipelineInputs& inputs,
                       const std::vector<LibrarySmartCollection>& smartCollections);

  // Whether a save id is selected, for IsSelectedRole.
  void setSelectionTest(std::function<bool(const QString&)> isSelected);
  // Announces that the selected look of these ids changed.
  void selectionChanged(const QSet<QString>& ids);

  const Bookmark& saveAt(int row) const;
  QString idAt(int row) const;
  // The first row showing the id, or -1. Looked up, not searched: the cost is the same however
  // many rows there are.
  int firstRowOf(const QString& id) const;
  std::vector<Bookmark> visibleBookmarks() const;
  // Saves of the snapshot (loaded, not only visible), in the service's order.
  const SaveIndex& saveIndex() const { return *index_; }
  // Seconds since 1970 used for the card's and row's age texts; the system clock when unset.
  void setNow(std::function<double()> now) { now_ = std::move(now); }

 Q_SIGNALS:
  // The rows were replaced in place by a change of many runs; views show the top of the list
  // again, as they would after a new list.
  void rowsReplaced();

 private:
  int rowAt(int row) const;
  // The row showing the snapshot's row `loaded`, or -1 (see rowOfLoaded_).
  int rowShowing(int loaded) const;
  void transition(std::vector<int> current, std::vector<int> next, const std::vector<char>& changed);
  void replaceInPlace(std::vector<int> current, std::vector<int> next,
                      const std::vector<int>& positionInNext);

  std::unique_ptr<SaveIndex> index_;
  // The rows are head_[0, headLen_) followed by tailRev_ read backwards; outside a transition the
  // tail is empty.
  std::vector<int> head_;
  size_t headLen_ = 0;
  std::vector<int> tailRev_;
  // Per row of the snapshot the row showing it, or -1; made on the first lookup after the rows
  // changed.
  mutable std::vector<int> rowOfLoaded_;
  mutable bool rowOfLoadedValid_ = false;
  std::function<bool(const QString&)> isSelected_;
  std::function<double()> now_;
};

}  // namespace mivo
