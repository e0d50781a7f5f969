/*
 * Changes the navigation state and tells listeners which save ids are affected. The setters store
 * the new state before they emit, so a directly connected slot already reads it; setting an equal
 * value emits nothing.
 */
#include "Window/WindowNavigation.hpp"

#include <algorithm>

namespace mivo {
namespace {

QSet<QString> marked(const WindowNavigation::Selection& selection) {
  QSet<QString> ids = selection.selected;
  if (selection.shown) ids.insert(*selection.shown);
  return ids;
}

}  // namespace

bool WindowNavigation::setSidebarItem(std::optional<SidebarItem> item) {
  if (item == sidebarItem_) return false;
  sidebarItem_ = std::move(item);
  // Taken before the reset, which would lose the ids that stop being selected or shown.
  const QSet<QString> before = marked(selection_);
  selection_ = {};
  Q_EMIT sidebarItemChanged();
  Q_EMIT selectionChanged(before);
  return true;
}

void WindowNavigation::setSelection(Selection next) {
  if (next == selection_) return;
  QSet<QString> touched = marked(selection_);
  touched.unite(marked(next));
  selection_ = std::move(next);
  Q_EMIT selectionChanged(touched);
}

void WindowNavigation::setShown(std::optional<QString> id) {
  Selection next = selection_;
  next.shown = std::move(id);
  setSelection(std::move(next));
}

QStringList WindowNavigation::orderedSelection() const {
  if (order_) return order_(selection_.selected);
  QStringList ids(selection_.selected.cbegin(), selection_.selected.cend());
  // QSet iterates in no defined order; sorting makes the result repeatable.
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace mivo
