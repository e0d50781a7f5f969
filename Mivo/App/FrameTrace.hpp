// One line on the "mivo.Frames" category for each rendered frame whose content changed: the
// monotonic time in milliseconds (CLOCK_MONOTONIC, as other programs read it), the saves held, the
// rows of saves listed (the library's lists and grids, Home's recent saves) and how many of them
// are drawn inside their view, how far the library's list is scrolled, the library's size as the
// screen shows it, which of the screens a benchmark opens are on screen, where the library's
// "Gallery" tab is, and the library's search text. Benchmarks read it to time what a person sees
// and to check that what they did happened; main builds it only when the category is on. A change
// of what the probes read asks the window for a frame, so that the trace tells it even when
// nothing drawn changes with it (the rest of a library arriving behind the rows already shown).
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QQuickItem;
class QQuickWindow;

namespace mivo {

class FrameTrace : public QObject {
 public:
  struct Probes {
    std::function<qsizetype()> saves;
    std::function<QString()> searchText;
  };
  FrameTrace(QQuickWindow& window, Probes probes);
  // What the probes read may have changed.
  void probesChanged();

  // What one frame showed, read from the window's items.
  struct Shown {
    qsizetype rows = 0;           // rows of saves listed by the views on screen
    qsizetype drawn = 0;          // of them, the rows drawn inside their view
    std::optional<int> scrolled;  // the first saves list's contentY; none when none is on screen
    qint64 count = -1;            // the library's size as its count text shows it; -1 when none shows
    QStringList screens;          // "detail", "gallery", "reflect": those on screen
    QString galleryTab;           // "x,y": the middle of the library's Gallery tab in the window
  };
  static Shown read(QQuickItem* root);
  static QString describe(const Shown& shown);

 private:
  void onFrameSwapped();

  QQuickWindow& window_;
  Probes probes_;
  QString last_;
};

}  // namespace mivo
