// WindowNavigation: the one owner of the window's navigation and selection: the sidebar item, the
// save shown (in the inspector, and as the library's current row), the multi-selection of saves
// with the order in which it was made, and the range anchor. The window controller and the
// library browser read and change it here and keep no copy; saves are named by id and each
// reader looks its records up. A different sidebar item clears the selection. Main thread only.
#pragma once

#include <QObject>
#include <QSet>
#include <QStringList>
#include <functional>
#include <optional>

#include "Window/SidebarItem.hpp"

namespace mivo {

class WindowNavigation : public QObject {
  Q_OBJECT
 public:
  struct Selection {
    std::optional<QString> shown;  // the id of the save shown
    QSet<QString> selected;        // the multi-selection
    QStringList recency;           // selected ids by when they were last clicked, the most recent last
    std::optional<QString> anchor;
    bool operator==(const Selection&) const = default;
  };
  // Puts ids in the order they are shown.
  using Order = std::function<QStringList(const QSet<QString>&)>;

  using QObject::QObject;

  const std::optional<SidebarItem>& sidebarItem() const { return sidebarItem_; }
  // False when it is the item already chosen; otherwise the selection is cleared as well.
  bool setSidebarItem(std::optional<SidebarItem> item);

  const Selection& selection() const { return selection_; }
  QString shownId() const { return selection_.shown.value_or(QString()); }
  void setSelection(Selection next);
  // Changes only the save shown.
  void setShown(std::optional<QString> id);
  void clearSelection() { setSelection({}); }
  bool isSelected(const QString& id) const { return selection_.selected.contains(id) || shownId() == id; }

  // The multi-selection in the installed order (text order when none is installed). The library
  // installs its visible order; whoever installs it removes it before it goes.
  QStringList orderedSelection() const;
  void setSelectionOrder(Order order) { order_ = std::move(order); }

  // A plain click showed a save: the window's inspector should show it.
  void requestInspector() { Q_EMIT inspectorRequested(); }

 Q_SIGNALS:
  void sidebarItemChanged();
  // `touched` holds every id whose selected or shown state may have changed.
  void selectionChanged(const QSet<QString>& touched);
  void inspectorRequested();

 private:
  std::optional<SidebarItem> sidebarItem_ = SidebarItem::plain(SidebarItem::Kind::home);
  Selection selection_;
  Order order_;
};

}  // namespace mivo
