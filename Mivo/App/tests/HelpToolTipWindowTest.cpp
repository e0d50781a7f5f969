// The application's one tooltip rule in the composed window at its default size: every control
// with help on the window's pages (Home with its composer, the note editor also in a narrow
// window, the notes, collections, the map, Ask, a save's detail, the settings, a canvas with a
// card) and on the tray popover is hovered from empty space; its tooltip opens with its text laid out and
// drawn (read back from the window's image), inside the window, clear of the control, of its own open menu
// and of the page's titles. The canvas's painted controls are reached from empty canvas. The sources hold no
// other tooltip. Screenshots go to <build>/screenshots/app-tooltip-*.png.
#include <QDirIterator>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/SceneGeometry.hpp"
#include "Canvas/CanvasService.hpp"
#include "Capture/MenuBarPopover.hpp"
#include "Capture/TrayStatusItem.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QQuickItem* ownerOf(QObject* tip) { return tip->property("parent").value<QQuickItem*>(); }

// Every tooltip of the window: the design's MivoToolTip, wherever it is declared.
QList<QObject*> allTips(QQuickWindow* window) {
  QList<QObject*> tips;
  findObject(window, [&tips](QObject* object) {
    if (QByteArray(object->metaObject()->className()).startsWith("MivoToolTip") && !tips.contains(object))
      tips.append(object);
    return false;
  });
  return tips;
}

// The tooltips the pointer opens on the page shown: their control shown and inside the window,
// with help to give.
QList<QObject*> hoverableTips(QQuickWindow* window) {
  QList<QObject*> tips;
  const QRectF inWindow(0, 0, window->width(), window->height());
  for (QObject* tip : allTips(window)) {
    QQuickItem* control = ownerOf(tip);
    // A disabled control (or click area, whose `enabled` is its own) gives no help.
    if (!control || !shown(control) || !control->isEnabled() || !control->property("enabled").toBool())
      continue;
    if (tip->property("text").toString().isEmpty()) continue;
    if (!inWindow.contains(sceneRect(control).center())) continue;
    tips.append(tip);
  }
  return tips;
}

// The rectangles no tooltip may cover: the items marked as page titles.
QList<QRectF> titleRects(QQuickWindow* window) {
  QList<QRectF> rects;
  findItem(window->contentItem(), [&rects](QQuickItem* item) {
    if (!shown(item)) return false;
    for (QObject* child : item->children())
      if (QByteArray(child->metaObject()->className()).contains("TipClearanceAttached") &&
          child->property("keepClear").toBool())
        rects.append(sceneRect(item));
    return false;
  });
  return rects;
}

// Pixels of the text's rectangle that stand apart from the tooltip's fill: the drawn glyphs.
int inkedPixels(const QImage& frame, const QRectF& rect, const QColor& fill) {
  int inked = 0;
  const QRect area = rect.toAlignedRect().intersected(frame.rect());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = frame.pixelColor(x, y);
      if (qAbs(c.red() - fill.red()) + qAbs(c.green() - fill.green()) + qAbs(c.blue() - fill.blue()) > 120)
        ++inked;
    }
  return inked;
}

// A point of the window where no control with help lies.
QPoint emptySpot(QQuickWindow* window) {
  const QList<QObject*> tips = allTips(window);
  for (int y = window->height() - 4; y > 0; y -= 17)
    for (int x = window->width() / 2; x < window->width(); x += 23) {
      bool free = true;
      for (QObject* tip : tips) {
        QQuickItem* control = ownerOf(tip);
        if (control && shown(control) && sceneRect(control).adjusted(-4, -4, 4, 4).contains(QPointF(x, y)))
          free = false;
      }
      if (free) return {x, y};
    }
  return {1, window->height() - 1};
}

QString describe(QObject* tip) {
  QQuickItem* control = ownerOf(tip);
  return QStringLiteral("\"%1\" of %2 at %3,%4 (active %5, wanted %6)")
      .arg(tip->property("text").toString(), QString::fromLatin1(control->metaObject()->className()))
      .arg(sceneRect(control).x())
      .arg(sceneRect(control).y())
      .arg(tip->property("active").toBool())
      .arg(tip->property("wanted").toBool());
}

// The open tooltip read back from the window: its text laid out, drawn, inside the window and
// clear of the control, of the items it avoids and of the page's titles.
void checkOpenTip(QQuickWindow* window, QObject* tip, const QRectF& control) {
  const QString what = describe(tip);
  auto* text = tip->property("contentItem").value<QQuickItem*>();
  auto* box = tip->property("background").value<QQuickItem*>();
  QVERIFY2(text && box, qPrintable(what));
  QCOMPARE(text->property("text").toString(), tip->property("text").toString());
  QVERIFY2(shown(text) && text->width() > 4 && text->height() > 4, qPrintable(what));
  const QRectF textRect = sceneRect(text);
  const QRectF boxRect = sceneRect(box);
  QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(boxRect),
           qPrintable(what + QStringLiteral(" drawn at %1,%2 %3x%4")
                                 .arg(boxRect.x())
                                 .arg(boxRect.y())
                                 .arg(boxRect.width())
                                 .arg(boxRect.height())));
  QVERIFY2(!boxRect.intersects(control), qPrintable(what + QStringLiteral(" covers its control")));
  for (const QRectF& title : titleRects(window))
    QVERIFY2(!boxRect.intersects(title), qPrintable(what + QStringLiteral(" covers a page title")));
  for (const QVariant& entry : tip->property("avoid").toList())
    if (auto* item = qobject_cast<QQuickItem*>(entry.value<QObject*>()); item && shown(item))
      QVERIFY2(!boxRect.intersects(sceneRect(item)), qPrintable(what + QStringLiteral(" covers its menu")));
  // Wrapped, never cut: every line is whole within the box.
  QVERIFY2(text->property("implicitWidth").toReal() <= text->width() + 0.5 ||
               text->property("lineCount").toInt() > 1,
           qPrintable(what + QStringLiteral(" is cut")));
  QVERIFY2(!text->property("truncated").toBool(), qPrintable(what + QStringLiteral(" is cut")));
  const QImage frame = window->grabWindow();
  const QColor fill = box->property("color").value<QColor>();
  QVERIFY2(inkedPixels(frame, textRect, fill) > 10, qPrintable(what + QStringLiteral(" shows no text")));
}

QStringList textsOf(const QList<QObject*>& tips) {
  QStringList texts;
  for (QObject* tip : tips) texts << tip->property("text").toString();
  return texts;
}

// Hovers every control with help on the page shown, each from empty space, once the controls
// named in `expected` (by their help) are there; adds the texts read to `read`.
void hoverEveryTip(QQuickWindow* window, const QString& page, const QStringList& expected,
                   QStringList& read) {
  const auto missing = [window, &expected] {
    QStringList absent;
    const QStringList there = textsOf(hoverableTips(window));
    for (const QString& text : expected)
      if (!there.contains(text)) absent << text;
    return absent;
  };
  QTRY_VERIFY2_WITH_TIMEOUT(
      missing().isEmpty() && !hoverableTips(window).isEmpty(),
      qPrintable(page + QStringLiteral(": no control with help \"") +
                 missing().join(QStringLiteral("\", \"")) + QStringLiteral("\" among: ") +
                 textsOf(hoverableTips(window)).join(QStringLiteral(" | "))),
      15000);
  const QList<QObject*> tips = hoverableTips(window);
  bool shot = false;
  for (QObject* tip : tips) {
    QQuickItem* control = ownerOf(tip);
    if (!control || !shown(control)) continue;  // gone with an earlier hover's page change
    const QRectF at = sceneRect(control);
    const QPointF centre = at.intersected(QRectF(0, 0, window->width(), window->height())).center();
    QTest::mouseMove(window, emptySpot(window));
    QTRY_VERIFY2(!tip->property("visible").toBool(), qPrintable(describe(tip)));
    QTest::mouseMove(window, centre.toPoint());
    QTRY_VERIFY2_WITH_TIMEOUT(tip->property("opened").toBool(),
                              qPrintable(page + QStringLiteral(": ") + describe(tip)), 8000);
    checkOpenTip(window, tip, at);
    if (QTest::currentTestFailed()) return;
    if (!shot) {
      shoot(window, QStringLiteral("app-tooltip-%1.png").arg(page));
      shot = true;
    }
    read << tip->property("text").toString();
  }
  QTest::mouseMove(window, emptySpot(window));
  QTRY_VERIFY(std::none_of(tips.cbegin(), tips.cend(),
                           [](QObject* tip) { return tip->property("visible").toBool(); }));
  for (const QString& text : expected)
    QVERIFY2(read.contains(text), qPrintable(page + QStringLiteral(": ") + text));
}

}  // namespace

class HelpToolTipWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void everyControlWithHelpShowsItsTextFromEmptySpace() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    V2BookmarkAPI api(running.app->api());
    const QString save =
        await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup"), std::nullopt)).id;
    QVERIFY(running.show());
    QCOMPARE(running.window->size(), QSize(1060, 680));  // the window's default size
    MainWindowController& window = running.composition->window();
    NoteService& notes = running.composition->notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading() && notes.lastRefreshedAt(), 15000);
    const QString note = await(notes.create(QStringLiteral("Soup plan"), QStringLiteral("Make soup #food")));
    QStringList read;
    const auto visit = [&](const QString& key, const QStringList& expected) {
      window.selectFromSidebar(key);
      QTRY_COMPARE(window.selectedSidebarKey(), key);
      hoverEveryTip(running.window, key.section(u':', 0, 0), expected, read);
    };

    // The composer's engine menu and the sidebar's own buttons.
    visit(QStringLiteral("home"),
          {QStringLiteral("Choose the AI provider for this conversation"), QStringLiteral("Search (Ctrl+K)"),
           QStringLiteral("Account and settings")});
    if (QTest::currentTestFailed()) return;

    // The note editor's icon buttons and its side panel's.
    visit(QStringLiteral("note:") + note, {QStringLiteral("Pin"), QStringLiteral("Export as Markdown"),
                                           QStringLiteral("Archive (recoverable)"), QStringLiteral("Delete"),
                                           QStringLiteral("Hide side panel (Ctrl+I)")});
    if (QTest::currentTestFailed()) return;
    // A narrow window shows the note's context as a bar with its × button.
    resize(running.window, {820, 600});
    hoverEveryTip(running.window, QStringLiteral("note-narrow"),
                  {QStringLiteral("Hide note context (Ctrl+I)")}, read);
    if (QTest::currentTestFailed()) return;
    resize(running.window, {1060, 680});

    visit(QStringLiteral("notes"), {});
    if (QTest::currentTestFailed()) return;
    visit(QStringLiteral("collections"), {QStringLiteral("Refresh Collections")});
    if (QTest::currentTestFailed()) return;
    visit(QStringLiteral("map"), {QStringLiteral("Refresh saved places")});
    if (QTest::currentTestFailed()) return;
    visit(QStringLiteral("askMivo"), {QStringLiteral("Choose the AI provider for this conversation")});
    if (QTest::currentTestFailed()) return;

    // A save in the library with its detail's actions.
    window.openBookmarkInAllSaves(save);
    QTRY_COMPARE(window.selectedBookmarkId(), save);
    hoverEveryTip(running.window, QStringLiteral("save"),
                  {QStringLiteral("Share bookmark"), QStringLiteral("More bookmark actions")}, read);
    if (QTest::currentTestFailed()) return;

    // The settings list beside the page at the default width: beside its rows, clear of the
    // page's titles.
    window.openSettings(QStringLiteral("general"));
    QTRY_VERIFY(named(running.window, QStringLiteral("section:cache")));
    hoverEveryTip(running.window, QStringLiteral("settings"), {QStringLiteral("Return to your library")},
                  read);
    if (QTest::currentTestFailed()) return;
    window.closeSettings();

    // The tray popover, its details open.
    TrayStatusItem tray(running.engine, QIcon(), [] {}, [] {});
    tray.togglePopover();
    QQuickWindow* popover = tray.popover();
    QVERIFY(popover && QTest::qWaitForWindowExposed(popover));
    running.composition->menuBar().setAIAccessExpanded(true);
    hoverEveryTip(popover, QStringLiteral("tray"), {QStringLiteral("Refresh connection status")}, read);
    if (QTest::currentTestFailed()) return;
    tray.togglePopover();
  }

  void theComposerMenuHidesItsTipWhileOpen() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    running.composition->window().selectFromSidebar(QStringLiteral("home"));
    QQuickItem* menuButton = nullptr;
    QTRY_VERIFY((menuButton = findItem(running.window->contentItem(), [](QQuickItem* item) {
                   return QByteArray(item->metaObject()->className()).startsWith("ComposerAgentMenu") &&
                          shown(item);
                 })));
    QObject* tip = nullptr;
    for (QObject* candidate : allTips(running.window))
      if (ownerOf(candidate) && ownerOf(candidate)->parentItem() == menuButton) tip = candidate;
    QVERIFY(tip);
    QTest::mouseMove(running.window, emptySpot(running.window));
    QTest::mouseMove(running.window, sceneRect(menuButton).center().toPoint());
    QTRY_VERIFY(tip->property("opened").toBool());
    // A click opens the menu above the button: the tip goes and stays away while it is open.
    click(running.window, menuButton);
    QObject* menu = findObject(menuButton, QStringLiteral("agentMenu"));
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QTRY_VERIFY(!tip->property("visible").toBool());
    // The pointer still over the button, the open menu keeps the tip from being wanted again.
    QVERIFY(!tip->property("wanted").toBool());
    shoot(running.window, QStringLiteral("app-tooltip-engine-menu-open.png"));
  }

  void aPaintedCanvasControlShowsItsTextFromEmptyCanvas() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    CanvasService& canvases = running.composition->canvases();
    QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading(), 20000);
    const QString id = await(canvases.createCanvas(QStringLiteral("Trip")));
    running.composition->window().selectFromSidebar(QStringLiteral("canvas:") + id);
    QQuickItem* text = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((text = named(running.window, QStringLiteral("textCardButton"))) && shown(text),
                             15000);
    click(running.window, text);
    QQuickItem* plane = nullptr;
    QTRY_VERIFY((plane = findByType(running.window->contentItem(), "mivo::CanvasPlaneItem")));
    QQuickItem* hoverTip = named(running.window, QStringLiteral("hoverTip"));
    QVERIFY(hoverTip);
    QObject* tip = nullptr;
    for (QObject* candidate : allTips(running.window))
      if (ownerOf(candidate) == hoverTip) tip = candidate;
    QVERIFY(tip);
    // The header's and palette's buttons first, each from empty space.
    QStringList read;
    hoverEveryTip(running.window, QStringLiteral("canvas"),
                  {QStringLiteral("Re-center"), QStringLiteral("Delete canvas"),
                   QStringLiteral("Need at least 2 cards."), QStringLiteral("Undo (Ctrl+Z)")},
                  read);
    if (QTest::currentTestFailed()) return;
    // Then across the plane from an empty corner until a painted control is under the pointer.
    const QRectF area = sceneRect(plane);
    QTest::mouseMove(running.window, (area.topLeft() + QPointF(6, 6)).toPoint());
    QTRY_VERIFY(!tip->property("visible").toBool());
    bool found = false;
    for (qreal y = area.top() + 6; y < area.bottom() && !found; y += 4)
      for (qreal x = area.left() + 6; x < area.right() && !found; x += 4) {
        QTest::mouseMove(running.window, QPoint(qRound(x), qRound(y)), 0);
        found = !tip->property("text").toString().isEmpty();
      }
    QVERIFY2(found, "no painted control answered the pointer");
    QTRY_VERIFY_WITH_TIMEOUT(tip->property("opened").toBool(), 8000);
    checkOpenTip(running.window, tip, sceneRect(hoverTip));
    shoot(running.window, QStringLiteral("app-tooltip-canvas-painted.png"));
  }

  // The sources hold one tooltip: no view uses Qt's attached or plain tooltip but the design's.
  void theViewsUseTheOneToolTip() {
    const QRegularExpression other(QStringLiteral("(?<![\\w.])ToolTip\\s*(\\.|\\{)"));
    QStringList offenders;
    int views = 0;
    QDirIterator files(QStringLiteral(MIVO_SOURCE_DIR "/Mivo"), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (path.contains(QLatin1String("/tests/")) || path.endsWith(QLatin1String("/MivoToolTip.qml")))
        continue;
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      ++views;
      if (other.match(QString::fromUtf8(file.readAll())).hasMatch()) offenders << path;
    }
    QVERIFY(views > 100);
    QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
  }
};

QTEST_MAIN(HelpToolTipWindowTest)
#include "HelpToolTipWindowTest.moc"
