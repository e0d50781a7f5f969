// WindowPanes: the side panes beside an open note: adding them under their limit and duplicate
// rules, closing, retargeting, the column shares and how each pane is listed. A note pane for
// the note the window shows is not added. Reads the window's navigation, notes and canvases, and
// finds saves through the lookup it is given. Main thread only.
#pragma once

#include <QObject>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Data/WindowNavigation.hpp"
#include "MainWindow/MainWindowPorts.hpp"
#include "MainWindow/MainWindowTypes.hpp"

namespace mivo {

class WindowPanes : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxExtraPanes = 3;
  // The loaded save known by this id; null when none is.
  using SaveLookup = std::function<const Bookmark*(const QString&)>;

  WindowPanes(const WindowNavigation& navigation, NotesPort& notes, CanvasesPort& canvases,
              SaveLookup findSave, QObject* parent = nullptr);

  const std::vector<Pane>& extraPanes() const { return extraPanes_; }
  const std::vector<double>& paneFractions() const { return paneFractions_; }
  std::vector<double> normalizedPaneFractions() const;
  double pairFraction(int divider) const;
  void setPairFraction(int divider, double value);
  // Widths of the columns for a split of this width (dividers of 6 points between them).
  QVariantList paneColumnWidths(double totalWidth) const;
  void addPane(const Pane& pane);
  void addRecentCanvasPane();
  void closePane(int column);
  void retargetPane(int column, const QString& id);

  QString addPaneHelp() const;
  QString addPaneAccessibilityValue() const;
  bool paneLimitReached() const { return extraPanes_.size() >= kMaxExtraPanes; }
  bool canAddCanvasPane() const { return !canvases_.canvasIds().isEmpty(); }
  // One entry per pane: id, kind, title, symbol, targetId, subtitle, available, column.
  QVariantList panesForView() const;

 Q_SIGNALS:
  void changed();

 private:
  const WindowNavigation& navigation_;
  NotesPort& notes_;
  CanvasesPort& canvases_;
  SaveLookup findSave_;
  std::vector<Pane> extraPanes_;
  std::vector<double> paneFractions_{1.0};
};

}  // namespace mivo
