/*
 * Logs what the window shows whenever a new frame finds it changed. After a swap, read walks the
 * visible item tree from the content item, walk collects row counts, scroll position, the count
 * text and open screens into Shown, and describe turns that into text. Joined with the two probes
 * it is compared with last_, and an unchanged state is not logged.
 */
#include "App/FrameTrace.hpp"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <chrono>

#include "Data/AppLog.hpp"
#include "Library/VisibleSavesModel.hpp"

namespace mivo {

namespace {

bool shows(const QQuickItem* item) { return item && item->isVisible() && item->opacity() > 0.0; }

// The delegates of `view` that lie inside its viewport (its header and footer left out).
qsizetype drawnRows(QQuickItem* view) {
  auto* content = view->property("contentItem").value<QQuickItem*>();
  if (!content) return 0;
  const auto* header = view->property("headerItem").value<QQuickItem*>();
  const auto* footer = view->property("footerItem").value<QQuickItem*>();
  const QRectF viewport(0, 0, view->width(), view->height());
  qsizetype drawn = 0;
  for (QQuickItem* child : content->childItems()) {
    if (child == header || child == footer || !shows(child) || child->height() <= 0) continue;
    // Mapped into the view's coordinates, so scrolling counts: in a view 600 high scrolled by 120,
    // a row 50 high at y 80 lands at -40 to 10 and is counted, while one at y 40 lands at -80 to
    // -30 and is not.
    if (viewport.intersects(child->mapRectToItem(view, QRectF(0, 0, child->width(), child->height()))))
      ++drawn;
  }
  return drawn;
}

// The leading number of a count text ("100,000 saves"): its digits, group separators left out.
qint64 shownNumber(const QString& text) {
  // -1 means no digit seen yet, and is the result for a text without digits. "100,000 saves" gives
  // 100000: the comma is skipped and the space ends the number.
  qint64 number = -1;
  for (const QChar c : text) {
    if (c.isDigit())
      number = (number < 0 ? 0 : number * 10) + c.digitValue();
    else if (number >= 0 && c != QLatin1Char(',') && c != QLatin1Char('.') && c != QChar(0x202F) &&
             c != QChar(0xA0))
      break;
  }
  return number;
}

void walk(QQuickItem* item, FrameTrace::Shown& shown) {
  // A hidden or fully transparent item keeps its whole subtree out of the trace.
  if (!shows(item)) return;
  const QString name = item->objectName();
  const QByteArray type(item->metaObject()->className());
  if (item->inherits("QQuickItemView")) {
    if (qobject_cast<VisibleSavesModel*>(item->property("model").value<QObject*>())) {
      shown.rows += item->property("count").toInt();
      shown.drawn += drawnRows(item);
      // The first matching list view in walk order gives the position; a grid adds rows but no
      // position.
      if (!shown.scrolled && item->inherits("QQuickListView"))
        shown.scrolled = qRound(item->property("contentY").toReal());
    }
  } else if (name.startsWith(QLatin1String("recentSaveRow_"))) {
    ++shown.rows;
    ++shown.drawn;
    return;
  }
  if (name == QLatin1String("homeSaveCount") || name == QLatin1String("savedCount"))
    shown.count = shownNumber(item->property("text").toString());
  // A prefix match, since the class name of a type defined in QML carries a generated suffix.
  const bool detail = type.startsWith("BookmarkDetailPage") || name == QLatin1String("inspectorDetailPage");
  if (detail && !shown.screens.contains(QStringLiteral("detail"))) shown.screens << QStringLiteral("detail");
  if (type.startsWith("ReflectPage") && !shown.screens.contains(QStringLiteral("reflect")))
    shown.screens << QStringLiteral("reflect");
  if (name == QLatin1String("galleryCards") && item->width() > 0 &&
      !shown.screens.contains(QStringLiteral("gallery")))
    shown.screens << QStringLiteral("gallery");
  if (name == QLatin1String("galleryTab")) {
    const QPointF middle = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    shown.galleryTab = QStringLiteral("%1,%2").arg(qRound(middle.x())).arg(qRound(middle.y()));
  }
  for (QQuickItem* child : item->childItems()) walk(child, shown);
}

}  // namespace

FrameTrace::FrameTrace(QQuickWindow& window, Probes probes) : window_(window), probes_(std::move(probes)) {
  // The frame may be swapped on the render thread; the probes read main-thread state.
  connect(&window_, &QQuickWindow::frameSwapped, this, &FrameTrace::onFrameSwapped, Qt::QueuedConnection);
}

FrameTrace::Shown FrameTrace::read(QQuickItem* root) {
  Shown shown;
  walk(root, shown);
  // Sorted so that the same screens found in another tree order give the same text.
  shown.screens.sort();
  return shown;
}

QString FrameTrace::describe(const Shown& shown) {
  return QStringLiteral("rows=%1 drawn=%2 y=%3 count=%4 screens=\"%5\" gallery=\"%6\"")
      .arg(shown.rows)
      .arg(shown.drawn)
      .arg(shown.scrolled ? QString::number(*shown.scrolled) : QStringLiteral("-"))
      .arg(shown.count)
      .arg(shown.screens.join(QLatin1Char(',')), shown.galleryTab);
}

// A probe can change without anything being redrawn; asking for a frame gets the new value
// compared and logged.
void FrameTrace::probesChanged() { window_.update(); }

void FrameTrace::onFrameSwapped() {
  // The two-value arg substitutes both in one pass, so a percent sign and digit typed in the
  // search text are not taken for a placeholder.
  const QString state =
      QStringLiteral("saves=%1 %2 query=\"%3\"")
          .arg(probes_.saves ? probes_.saves() : 0)
          .arg(describe(read(window_.contentItem())), probes_.searchText ? probes_.searchText() : QString());
  if (state == last_) return;
  last_ = state;
  const auto now =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch());
  qCDebug(AppLog::frames, "frame t=%.1f %s", now.count(), qUtf8Printable(state));
}

}  // namespace mivo
