/*
 * Holds the window's navigation state and tells listeners when it changes. The setters compare
 * first and stay silent when nothing differs; otherwise they store the new state before emitting,
 * so a handler that reads back sees it. Changes to the save shown pass through setSelection, which
 * works out the ids affected.
 */
#include "Data/WindowNavigation.hpp"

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
  // The old ids are taken before the reset; afterwards there would be nothing left to tell rows to
  // redraw.
  const QSet<QString> before = marked(selection_);
  selection_ = {};
  Q_EMIT sidebarItemChanged();
  Q_EMIT selectionChanged(before);
  return true;
}

void WindowNavigation::setSelection(Selection next) {
  if (next == selection_) return;
  // Both sides count: moving the shown save from a to b reports {a, b}, so a can drop its mark.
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

void WindowNavigation::openSave(const QString& id) {
  if (opener_) opener_->openSaveFetchingIfNeeded(id);
}

void WindowNavigation::openSaveInInspector(const QString& id) {
  if (opener_) opener_->openSaveInInspector(id);
}

void WindowNavigation::inspectLibraryCategory(const QString& category) { inspect({category, std::nullopt}); }

void WindowNavigation::inspectLibraryResource(const QString& category, const QVariant& resource) {
  // QML's undefined arrives as an invalid variant.
  inspect({category, resource.isValid() ? std::optional<QVariant>(resource) : std::nullopt});
}

void WindowNavigation::inspect(LibraryInspectorSelection selection) {
  // When a save was shown, selectionChanged goes out here, while inspection_ still holds the
  // previous value.
  setShown(std::nullopt);
  inspection_ = std::move(selection);
  Q_EMIT libraryInspectionChanged();
  requestInspector();
}

void WindowNavigation::clearLibraryInspection() {
  if (!inspection_) return;
  inspection_.reset();
  Q_EMIT libraryInspectionChanged();
}

void WindowNavigation::setPendingAskQuestion(QString question) {
  if (pendingAskQuestion_ == question) return;
  pendingAskQuestion_ = std::move(question);
  Q_EMIT pendingAskQuestionChanged();
}

void WindowNavigation::clearPendingAskQuestion() {
  if (!pendingAskQuestion_) return;
  pendingAskQuestion_.reset();
  Q_EMIT pendingAskQuestionChanged();
}

QStringList WindowNavigation::orderedSelection() const {
  if (order_) return order_(selection_.selected);
  // A QSet iterates in no dependable order, so sorting keeps the result stable between calls.
  QStringList ids(selection_.selected.cbegin(), selection_.selected.cend());
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace mivo
