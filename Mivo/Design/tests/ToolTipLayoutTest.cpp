// ToolTipLayout over a real scene: beside a control stands a label whose lines overflow its item (a
// delegate whose padding is taller than the row, a label narrower than its words); the place chosen
// for a tip keeps clear of what the label draws, as read back from the window's image.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <memory>

#include "Design/ToolTipPlacement.hpp"
#include "SettledFrame.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const char* kScene = R"(
import QtQuick
import QtQuick.Controls.Basic
ApplicationWindow {
    width: 420; height: 240; visible: true
    color: "white"
    Rectangle { objectName: "control"; x: 8; y: 96; width: 100; height: 30; color: "#eeeeee" }
    ItemDelegate {
        objectName: "squeezed"
        x: 120; y: 98; width: 120
        implicitHeight: 30; topPadding: 14; bottomPadding: 14
        text: "Browser"; font.pixelSize: 14
        background: null
    }
    Text {
        objectName: "narrow"
        x: 120; y: 60; width: 12; height: 16
        text: "Remote access"; font.pixelSize: 14
    }
}
)";

// The bounding box of the dark pixels of `image` inside `area` (in points), in points.
QRectF inkIn(const QImage& image, const QRectF& area, qreal ratio) {
  QRect found;
  const QRect pixels = QRectF(area.x() * ratio, area.y() * ratio, area.width() * ratio, area.height() * ratio)
                           .toAlignedRect()
                           .intersected(image.rect());
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) found |= QRect(x, y, 1, 1);
  return QRectF(found.x() / ratio, found.y() / ratio, found.width() / ratio, found.height() / ratio);
}

}  // namespace

class ToolTipLayoutTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void aTipKeepsClearOfTheLinesALabelDrawsBeyondItsItem() {
    QQmlApplicationEngine engine;
    engine.loadData(kScene);
    QVERIFY(!engine.rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    auto* control = window->findChild<QQuickItem*>(QStringLiteral("control"));
    QVERIFY(control);
    const QImage image = settledFrame(window, 100, 1000);
    const qreal ratio = qreal(image.width()) / window->width();
    const QRectF tip(control->mapToScene(ToolTipLayout().place(control, 160, 24, Qt::RightEdge, {})),
                     QSizeF(160, 24));
    for (const char* name : {"squeezed", "narrow"}) {
      auto* label = window->findChild<QQuickItem*>(QString::fromLatin1(name));
      QVERIFY(label);
      const QRectF around =
          label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).adjusted(-20, -20, 200, 20);
      const QRectF ink = inkIn(image, around, ratio);
      QVERIFY2(!ink.isEmpty(), name);
      QVERIFY2(!ink.intersects(tip),
               qPrintable(QStringLiteral("%1: the tip at %2,%3 covers the ink at %4,%5 %6x%7")
                              .arg(QLatin1String(name))
                              .arg(tip.x())
                              .arg(tip.y())
                              .arg(ink.x())
                              .arg(ink.y())
                              .arg(ink.width())
                              .arg(ink.height())));
    }
  }
};

QTEST_MAIN(ToolTipLayoutTest)
#include "ToolTipLayoutTest.moc"
