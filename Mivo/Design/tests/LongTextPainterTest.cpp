// LongTextPainter over a text area in a scroll view: it takes over the drawing past its threshold
// and hands it back below half of it, covers only the visible part of the text (scrolled or not),
// draws the lines where the text item draws them and the selection in its colour, and a painter
// that goes gives the item its drawing back.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <optional>

#include "Design/LongTextPainter.hpp"
#include "SettledFrame.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const char* kScene = R"(
import QtQuick
import QtQuick.Controls
import Mivo.Design
ApplicationWindow {
    width: 420; height: 300; visible: true
    color: "white"
    ScrollView {
        objectName: "scroll"
        anchors.fill: parent
        TextArea {
            objectName: "field"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            color: "black"
            selectionColor: "#ff0000"
            selectedTextColor: "white"
            leftPadding: 24; topPadding: 12
            background: null
            LongTextPainter { objectName: "painter"; threshold: 2000 }
        }
    }
}
)";

QString linesOf(int characters) {
  QString text;
  for (int line = 0; text.size() < characters; ++line)
    text += QStringLiteral("Line %1 of the long text, with a few words\n").arg(line, 4, 10, QLatin1Char('0'));
  return text.left(characters);
}

// Away from the top and bottom 20 points, where a line may show in part: the first row and column
// holding dark pixels and the number of bands of such rows (lines of text), in points.
struct Ink {
  int top = -1, left = -1, lines = 0;
};

// `points`: the width of the window the image shows.
Ink inkOf(const QImage& image, int points) {
  const qreal ratio = qreal(image.width()) / points;
  const int kEdge = qRound(20 * ratio);
  Ink ink;
  bool previousRow = true;
  for (int y = kEdge; y < image.height() - kEdge; ++y) {
    bool row = false;
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) > 100) continue;
      row = true;
      if (ink.top < 0) ink.top = y;
      if (ink.left < 0 || x < ink.left) ink.left = x;
    }
    if (row && !previousRow) ++ink.lines;
    previousRow = row;
  }
  ink.top = qRound(ink.top / ratio);
  ink.left = qRound(ink.left / ratio);
  return ink;
}

bool holdsColour(const QImage& image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour) return true;
  return false;
}

}  // namespace

class LongTextPainterTest : public QObject {
  Q_OBJECT
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* window = nullptr;
  QQuickItem* field = nullptr;
  QQuickItem* scroll = nullptr;
  LongTextPainter* painter = nullptr;

  bool itemDraws() const { return field->flags().testFlag(QQuickItem::ItemHasContents); }
  // The painter decides before the next frame.
  bool setText(const QString& text) {
    field->setProperty("text", text);
    return waitForLayout(window);
  }
  bool setThreshold(int characters) {
    painter->setThreshold(characters);
    return waitForLayout(window);
  }
  QImage frame() { return settledFrame(window, 100, 1000).convertToFormat(QImage::Format_RGB32); }

 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void init() {
    engine = std::make_unique<QQmlApplicationEngine>();
    engine->loadData(kScene);
    QCOMPARE(engine->rootObjects().size(), 1);
    window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    field = window->findChild<QQuickItem*>(QStringLiteral("field"));
    scroll = window->findChild<QQuickItem*>(QStringLiteral("scroll"));
    painter = window->findChild<LongTextPainter*>(QStringLiteral("painter"));
    QVERIFY(field && scroll && painter);
  }
  void cleanup() { engine.reset(); }

  // Each step sets the text's length; the painter takes over past 2000 characters and gives the
  // drawing back under 1000, so editing around either bound does not switch back and forth.
  void takesOverPastItsThresholdAndHandsBackBelowHalf() {
    struct Step {
      int characters;
      bool painting;
    };
    const Step steps[] = {{10, false},  {2000, false}, {2001, true},  {1500, true},
                          {1000, true}, {999, false},  {1500, false}, {5000, true}};
    QVERIFY(!painter->active() && itemDraws());
    for (const Step& step : steps) {
      QVERIFY(setText(linesOf(step.characters)));
      const QString label = QStringLiteral("%1 characters").arg(step.characters);
      QVERIFY2(painter->active() == step.painting, qPrintable(label));
      QVERIFY2(painter->isVisible() == step.painting, qPrintable(label));
      QVERIFY2(itemDraws() == !step.painting, qPrintable(label));
    }
    // A new threshold applies to the text as it is.
    QVERIFY(setText(linesOf(1500)));
    QVERIFY(setThreshold(100'000));
    QVERIFY(!painter->active() && itemDraws());
    QVERIFY(setThreshold(1000));
    QVERIFY(painter->active() && !itemDraws());
  }

  // The painter covers the visible part of the text, wherever the view is scrolled, and draws the
  // lines where the text item itself draws them.
  void coversTheVisibleLinesWhereTheItemDrawsThem() {
    QVERIFY(setText(linesOf(20'000)));
    QVERIFY(painter->active());
    QQuickItem* flickable = scroll->property("contentItem").value<QQuickItem*>();
    QVERIFY(flickable);
    QTRY_VERIFY(field->height() > 3 * window->height());
    for (const qreal contentY : {0.0, 1234.5, field->height() - scroll->height()}) {
      const QString label = QStringLiteral("scrolled to %1").arg(contentY);
      flickable->setProperty("contentY", contentY);
      QVERIFY(waitForLayout(window));
      const QRectF shown = painter->mapRectToScene(painter->boundingRect());
      const QRectF visible = field->mapRectToScene(field->boundingRect()) & QRectF(QPointF(), window->size());
      QVERIFY2(shown.contains(visible), qPrintable(label));
      QVERIFY2(QRectF(-1, -1, window->width() + 2, window->height() + 2).contains(shown), qPrintable(label));

      const Ink painted = inkOf(frame(), window->width());
      QVERIFY(setThreshold(1'000'000));  // the text item draws itself
      QVERIFY(!painter->active());
      const Ink drawn = inkOf(frame(), window->width());
      QVERIFY(setThreshold(2000));
      QVERIFY(painter->active());
      QVERIFY2(drawn.top >= 0 && painted.top >= 0, qPrintable(label));
      QVERIFY2(qAbs(painted.top - drawn.top) <= 2,
               qPrintable(label + QStringLiteral(": top %1, item %2").arg(painted.top).arg(drawn.top)));
      QVERIFY2(painted.lines == drawn.lines && drawn.lines > 10,
               qPrintable(label + QStringLiteral(": %1 lines, item %2").arg(painted.lines).arg(drawn.lines)));
      QVERIFY2(qAbs(painted.left - drawn.left) <= 2, qPrintable(label));
    }
  }

  void drawsTheSelectionInItsColour() {
    QVERIFY(setText(linesOf(20'000)));
    QVERIFY(painter->active());
    const QRgb selection = qRgb(0xff, 0, 0);
    QVERIFY(!holdsColour(frame(), selection));
    QMetaObject::invokeMethod(field, "select", Q_ARG(int, 50), Q_ARG(int, 200));
    QVERIFY(holdsColour(frame(), selection));
    QMetaObject::invokeMethod(field, "deselect");
    QVERIFY(!holdsColour(frame(), selection));
  }

  void aPainterThatGoesHandsTheDrawingBack() {
    QVERIFY(setText(linesOf(20'000)));
    QVERIFY(painter->active() && !itemDraws());
    painter->deleteLater();
    QTRY_VERIFY(itemDraws());
    const Ink drawn = inkOf(frame(), window->width());
    QVERIFY(drawn.top >= 0);
  }
};

QTEST_MAIN(LongTextPainterTest)
#include "LongTextPainterTest.moc"
