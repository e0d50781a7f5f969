/*
 * Keeps the extra panes and the share of the width each column has. Column 0 is the window's own
 * content and has no entry in extraPanes_, so column n is extraPanes_[n - 1] but
 * paneFractions_[n]; whatever adds or removes a pane must keep the two lists in step. Width
 * queries hand the stored shares to the PaneLayout functions together with the pane count.
 */
#include "MainWindow/WindowPanes.hpp"

#include <QUuid>
#include <algorithm>

#include "MainWindow/PaneLayout.hpp"

namespace mivo {

WindowPanes::WindowPanes(const WindowNavigation& navigation, NotesPort& notes, CanvasesPort& canvases,
                         SaveLookup findSave, QObject* parent)
    : QObject(parent),
      navigation_(navigation),
      notes_(notes),
      canvases_(canvases),
      findSave_(std::move(findSave)) {}

// A refused pane changes nothing and sends no signal. Ask panes are limited to one; canvases and
// notes are compared by target, so those without a target may repeat; bookmarks are not compared,
// so one save can stand in two panes.
void WindowPanes::addPane(const Pane& pane) {
  if (extraPanes_.size() >= kMaxExtraPanes) return;
  auto exists = [&](Pane::Kind kind, const std::optional<QString>& target) {
    // Without a target, any pane of the kind counts as a match.
    return std::any_of(extraPanes_.cbegin(), extraPanes_.cend(),
                       [&](const Pane& p) { return p.kind == kind && (!target || p.targetId == target); });
  };
  switch (pane.kind) {
    case Pane::Kind::askMivo:
      if (exists(Pane::Kind::askMivo, std::nullopt)) return;
      break;
    case Pane::Kind::canvas:
      if (pane.targetId && exists(Pane::Kind::canvas, pane.targetId)) return;
      break;
    case Pane::Kind::note:
      if (pane.targetId &&
          (navigation_.sidebarItem() == SidebarItem::with(SidebarItem::Kind::note, *pane.targetId) ||
           exists(Pane::Kind::note, pane.targetId))) {
        return;
      }
      break;
    case Pane::Kind::bookmark:
      break;
  }
  extraPanes_.push_back(pane);
  const size_t columns = extraPanes_.size() + 1;
  // Adding a pane discards widths the user had set: going from two extra panes to three makes four
  // columns of 0.25 each.
  paneFractions_.assign(columns, 1.0 / static_cast<double>(columns));
  Q_EMIT changed();
}

void WindowPanes::addRecentCanvasPane() {
  const QStringList canvases = canvases_.canvasIds();
  // Goes through addPane(), so nothing happens if that first canvas is already open or the limit
  // is reached.
  if (!canvases.isEmpty()) addPane(Pane::make(Pane::Kind::canvas, canvases.first()));
}

void WindowPanes::closePane(int column) {
  // Column 0 is the content itself and cannot be closed here.
  if (column < 1) return;
  const auto index = static_cast<size_t>(column - 1);
  if (index < extraPanes_.size()) extraPanes_.erase(extraPanes_.begin() + static_cast<std::ptrdiff_t>(index));
  if (static_cast<size_t>(column) < paneFractions_.size()) {
    // The remaining shares are not rescaled here: closing one of four equal columns leaves three
    // entries of 0.25.
    paneFractions_.erase(paneFractions_.begin() + column);
  }
  // With {0.7, 0.3}, closing column 1 leaves {0.7}; the single column left takes the full width
  // again.
  if (extraPanes_.empty()) paneFractions_ = {1.0};
  Q_EMIT changed();
}

void WindowPanes::retargetPane(int column, const QString& id) {
  if (column < 1 || static_cast<size_t>(column - 1) >= extraPanes_.size()) return;
  // Only the target changes; the pane keeps its id, kind and width.
  extraPanes_[static_cast<size_t>(column - 1)].targetId = id;
  Q_EMIT changed();
}

std::vector<double> WindowPanes::normalizedPaneFractions() const {
  return mivo::normalizedPaneFractions(paneFractions_, extraPanes_.size());
}

double WindowPanes::pairFraction(int divider) const {
  // A negative number would turn into a huge index in the cast below, so it gets an even split
  // instead.
  if (divider < 0) return 0.5;
  return mivo::paneDividerFraction(paneFractions_, extraPanes_.size(), static_cast<size_t>(divider));
}

void WindowPanes::setPairFraction(int divider, double value) {
  // There are as many dividers as extra panes: with two panes, 0 and 1 are accepted and 2 is
  // refused.
  if (divider < 0 || static_cast<size_t>(divider) + 1 > extraPanes_.size()) return;
  paneFractions_ =
      withPaneDividerFraction(paneFractions_, extraPanes_.size(), static_cast<size_t>(divider), value);
  Q_EMIT changed();
}

QVariantList WindowPanes::paneColumnWidths(double totalWidth) const {
  QVariantList widths;
  for (const double width : mivo::paneColumnWidths(paneFractions_, extraPanes_.size(), totalWidth))
    widths.append(width);
  return widths;
}

QString WindowPanes::addPaneHelp() const {
  // The count includes the content column, so one extra pane reads 2/4; the 4 is kMaxExtraPanes
  // plus one and must change with it.
  return extraPanes_.empty() ? QStringLiteral("Open another pane alongside")
                             : QStringLiteral("Add another pane (%1/4)").arg(extraPanes_.size() + 1);
}

QString WindowPanes::addPaneAccessibilityValue() const {
  return QStringLiteral("%1 of 4 panes open").arg(extraPanes_.size() + 1);
}

QVariantList WindowPanes::panesForView() const {
  QVariantList panes;
  // Starts at 1 so that the view can pass the value straight back to closePane() and
  // retargetPane().
  int column = 1;
  for (const Pane& pane : extraPanes_) {
    QString subtitle = pane.targetId.value_or(QString());
    bool available = pane.targetId.has_value();
    if (pane.kind == Pane::Kind::bookmark && pane.targetId) {
      const Bookmark* save = findSave_(*pane.targetId);
      if (save) subtitle = save->displayTitle();
      // A save that is not loaded keeps its id as subtitle and is listed as unavailable. A note
      // that is not found also keeps its id, but stays available.
      available = save != nullptr;
    } else if (pane.kind == Pane::Kind::note && pane.targetId) {
      for (const Note& note : notes_.notes()) {
        if (note.id() == *pane.targetId) subtitle = note.displayTitle();
      }
    }
    panes.append(QVariantMap{{QStringLiteral("id"), pane.id.toString(QUuid::WithoutBraces)},
                             {QStringLiteral("kind"), rawValue(pane.kind)},
                             {QStringLiteral("title"), paneTitle(pane.kind)},
                             {QStringLiteral("symbol"), paneIconName(pane.kind)},
                             {QStringLiteral("targetId"), pane.targetId.value_or(QString())},
                             {QStringLiteral("subtitle"), subtitle},
                             {QStringLiteral("available"), available},
                             {QStringLiteral("column"), column++}});
  }
  return panes;
}

}  // namespace mivo
