// One line on the "mivo.Frames" category for each rendered frame whose content changed: the
// monotonic time in milliseconds (CLOCK_MONOTONIC, as other programs read it), the saves held, the
// rows of saves on screen (the library's lists and grids, Home's recent saves), and the library's
// search text. Benchmarks
// read it to time what a person sees; main builds it only when the category is on. A change of
// what the probes read asks the window for a frame, so that the trace tells it even when nothing
// drawn changes with it (the rest of a library arriving behind the rows already shown).
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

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

 private:
  void onFrameSwapped();
  static qsizetype rowsOnScreen(QQuickItem* item);

  QQuickWindow& window_;
  Probes probes_;
  QString last_;
};

}  // namespace mivo
