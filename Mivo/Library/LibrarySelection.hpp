// LibrarySelection: click, range and keyboard selection of the library's saves, held by the
// window's WindowNavigation (shared with the window controller) and presented in the visible
// order: the save shown (the most recently clicked one still selected) and the size of the
// multi-selection, each notifying on its own signal only when it changed; lookups of loaded saves
// by identity. The library browser calls refresh() when the navigation's selection changed and
// carryOver() when the source's saves were replaced. QML reaches it as the library browser's
// `selection`. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "Data/WindowNavigation.hpp"
#include "Library/LibraryActions.hpp"
#include "Library/VisibleSavesModel.hpp"

namespace mivo {

class LibrarySelection : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The library browser owns its selection.")
  Q_PROPERTY(QString selectedBookmarkId READ selectedBookmarkId NOTIFY selectedBookmarkIdChanged)
  Q_PROPERTY(int multiSelectedCount READ multiSelectedCount NOTIFY multiSelectedCountChanged)

 public:
  enum ClickModifier { NoModifier = 0, CommandModifier = 1, ShiftModifier = 2 };
  Q_ENUM(ClickModifier)

  LibrarySelection(WindowNavigation& navigation, const VisibleSavesModel& model, LibraryActions& actions,
                   QObject* parent = nullptr);

  QString selectedBookmarkId() const { return navigation_.shownId(); }
  // The loaded save shown; none when nothing is shown or it is not loaded.
  std::optional<Bookmark> selectedBookmark() const;
  int multiSelectedCount() const { return static_cast<int>(navigation_.selection().selected.size()); }
  // The selected ids in visible order, then the selected saves that are not visible in loaded
  // order, then unknown ids in text order.
  QStringList multiSelectedIds() const { return orderedIds(navigation_.selection().selected); }
  QStringList orderedIds(const QSet<QString>& ids) const;
  std::optional<QString> bookmarkSelectionAnchorID() const { return navigation_.selection().anchor; }
  Q_INVOKABLE bool isBookmarkSelected(const QString& id) const { return navigation_.isSelected(id); }

  // A plain click on a note's save opens the note; otherwise it selects the save alone and asks
  // for the inspector. Command toggles, Shift selects the range from the anchor.
  Q_INVOKABLE void handleBookmarkClick(int row, int modifiers);
  Q_INVOKABLE void clearMultiSelection();
  // Selects the save `step` rows from the one shown (the first or last when none is shown).
  void moveBookmarkSelection(int step);
  // Selects the first or the last visible save.
  void selectEdge(bool last);
  // The visible row of the save shown; -1 when none is shown or it is not visible.
  Q_INVOKABLE int shownRow() const;
  // Keeps only the save shown of a multi-selection of two or more; false when there is none.
  bool collapseMultiSelection();

  // The first loaded save with this identity (its id, server id or message id).
  std::optional<Bookmark> loadedBookmark(const QString& id) const;
  // The first loaded save whose id is `id`, as a row of the snapshot; -1 when none.
  int firstLoadedRow(const QString& id) const;
  // Shows the first loaded save with this id as the selected one (a save the window opened);
  // the multi-selection stays. Unknown ids change nothing.
  void showBookmark(const QString& id);
  // The click order of the multi-selection `ids`: kept from `recency`, new ids in visible order,
  // `mostRecent` last.
  QStringList recencyFor(QStringList recency, const QSet<QString>& ids, const QString& mostRecent) const;

  // Carries the selection over to the new copies of the saves in `saves`; saves of `previous`
  // that are gone from `saves` leave it.
  void carryOver(const SaveSnapshot& previous, const SaveSnapshot& saves);
  // Notifies what the navigation's selection changed.
  void refresh();

 Q_SIGNALS:
  void selectedBookmarkIdChanged();
  void multiSelectedCountChanged();

 private:
  void selectRow(int row);

  WindowNavigation& navigation_;
  const VisibleSavesModel& model_;
  LibraryActions& actions_;
  // The values last notified.
  QString notifiedShown_;
  int notifiedCount_ = 0;
};

}  // namespace mivo
