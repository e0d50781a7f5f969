#include "App/FrameTrace.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>

#include "Data/AppLog.hpp"
#include "Library/VisibleSavesModel.hpp"

namespace mivo {

FrameTrace::FrameTrace(QQuickWindow& window, Probes probes) : window_(window), probes_(std::move(probes)) {
  // The frame may be swapped on the render thread; the probes read main-thread state.
  connect(&window_, &QQuickWindow::frameSwapped, this, &FrameTrace::onFrameSwapped, Qt::QueuedConnection);
}

qsizetype FrameTrace::rowsOnScreen(QQuickItem* item) {
  if (!item || !item->isVisible() || item->opacity() <= 0.0) return 0;
  // The library's lists and grids (their model is the visible saves) and Home's recent saves.
  if (item->inherits("QQuickItemView")) {
    const bool saves = qobject_cast<VisibleSavesModel*>(item->property("model").value<QObject*>()) != nullptr;
    return saves ? item->property("count").toInt() : 0;
  }
  if (item->objectName().startsWith(QLatin1String("recentSaveRow_"))) return 1;
  qsizetype rows = 0;
  for (QQuickItem* child : item->childItems()) rows += rowsOnScreen(child);
  return rows;
}

void FrameTrace::probesChanged() { window_.update(); }

void FrameTrace::onFrameSwapped() {
  const QString state = QStringLiteral("saves=%1 rows=%2 query=\"%3\"")
                            .arg(probes_.saves ? probes_.saves() : 0)
                            .arg(rowsOnScreen(window_.contentItem()))
                            .arg(probes_.searchText ? probes_.searchText() : QString());
  if (state == last_) return;
  last_ = state;
  const auto now =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch());
  qCDebug(AppLog::frames, "frame t=%.1f %s", now.count(), qUtf8Printable(state));
}

}  // namespace mivo
