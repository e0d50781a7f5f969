// Every screen and sheet of the composed window at 1280 x 800 and at the narrowest size the window
// allows, with each kind of overlay raised over it (the pairing banner, a toast, Home's floating
// composer, the settings sections' tooltips, a sheet): none covers a text of another control, a
// sheet stays below the menu bar, a newer toast replaces the shown one, a tooltip goes under the
// command bar and stays gone after it, and a first start's tour never comes up over a page in
// use. Screenshots go to <build>/screenshots/overlays-*.png.
#include <QQuickStyle>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/SceneGeometry.hpp"
#include "Data/ScreenTable.hpp"
#include "Data/SidebarItem.hpp"
#include "Data/ToastManager.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowGate.hpp"
#include "MainWindow/WindowSheets.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

bool inside(const QQuickItem* item, const QQuickItem* ancestor) {
  for (const QQuickItem* at = item; at; at = at->parentItem())
    if (at == ancestor) return true;
  return false;
}

struct ShownText {
  QString text;
  QRectF rect;  // the part its lines take, as far as the clipping items around it show it
};

// Every text the window shows, in the window's coordinates.
void collectTexts(QQuickItem* item, QRectF clip, QList<std::pair<QQuickItem*, ShownText>>& texts) {
  if (!item->isVisible() || item->opacity() <= 0) return;
  if (item->clip()) clip = clip.intersected(sceneRect(item));
  if (clip.isEmpty()) return;
  if (item->inherits("QQuickText") && !item->property("text").toString().isEmpty()) {
    const qreal width = qMin(item->width(), item->property("contentWidth").toReal());
    const qreal height = qMin(item->height(), item->property("contentHeight").toReal());
    const int align = item->property("effectiveHorizontalAlignment").toInt();
    const int valign = item->property("verticalAlignment").toInt();
    const qreal x = align & Qt::AlignRight     ? item->width() - width
                    : align & Qt::AlignHCenter ? (item->width() - width) / 2
                                               : 0;
    const qreal y = valign & Qt::AlignBottom    ? item->height() - height
                    : valign & Qt::AlignVCenter ? (item->height() - height) / 2
                                                : 0;
    const QRectF rect = item->mapRectToScene(QRectF(x, y, width, height)).intersected(clip);
    if (rect.width() > 1 && rect.height() > 1)
      texts.append({item, {item->property("text").toString(), rect}});
  }
  for (QQuickItem* child : item->childItems()) collectTexts(child, clip, texts);
}

QQuickItem* rootOf(QQuickWindow* window) {
  QQuickItem* root = window->contentItem();
  while (root->parentItem()) root = root->parentItem();
  return root;
}

// The texts of other controls `overlay` covers (by more than a pixel each way); empty when none.
QStringList coveredTexts(QQuickWindow* window, const QQuickItem* overlay, const QRectF& over) {
  QList<std::pair<QQuickItem*, ShownText>> texts;
  collectTexts(rootOf(window), QRectF(0, 0, window->width(), window->height()), texts);
  QStringList covered;
  for (const auto& [item, text] : texts) {
    if (inside(item, overlay)) continue;
    const QRectF both = text.rect.intersected(over);
    if (both.width() > 1 && both.height() > 1)
      covered
          << QStringLiteral("\"%1\" at %2,%3").arg(text.text.left(40)).arg(text.rect.x()).arg(text.rect.y());
  }
  return covered;
}

QQuickItem* openToolTip(QQuickWindow* window) {
  QObject* tip = findObject(window, [](QObject* object) {
    return object->inherits("QQuickToolTip") && object->property("opened").toBool();
  });
  return tip ? tip->property("contentItem").value<QQuickItem*>() : nullptr;
}

QString screenName(const Screen& screen, QSize size) {
  return QStringLiteral("overlays-%1-%2x%3.png")
      .arg(QString(screen.key).replace(QLatin1Char('.'), QLatin1Char('-')))
      .arg(size.width())
      .arg(size.height());
}

}  // namespace

class OverlayWalkWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void noOverlayCoversAnotherControlsText_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("default") << QSize(1280, 800);
    QTest::newRow("narrowest") << QSize();  // the window's minimum
  }
  void noOverlayCoversAnotherControlsText() {
    QFETCH(QSize, size);
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("false"));
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QQuickWindow* window = running.window;
    if (!size.isValid()) size = window->minimumSize();
    QVERIFY(size.width() > 0 && size.height() > 0);
    resize(window, size);
    MainWindowController& main = running.composition->window();
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->bookmarks().list().hasLoaded(), 15000);

    const auto clearOfTexts = [&](QQuickItem* overlay, const QString& what) {
      QVERIFY2(overlay, qPrintable(what));
      const QStringList covered = coveredTexts(window, overlay, sceneRect(overlay));
      QVERIFY2(covered.isEmpty(),
               qPrintable(what + QStringLiteral(" covers ") + covered.join(QStringLiteral(", "))));
    };

    QQuickItem* nudge = named(window, QStringLiteral("pairingNudge"));
    QQuickItem* toast = named(window, QStringLiteral("toast"));
    QVERIFY(nudge && toast);
    for (const Screen& screen : screenTable()) {
      if (!screen.isBuilt()) continue;
      const QString what = QStringLiteral("%1 at %2x%3").arg(screen.key).arg(size.width()).arg(size.height());
      if (screen.isSheet()) {
        main.windowSheets().presentSheet(screen.key);
        // The window's sheet host presents these; the others (a backup step, the command bar, a
        // picker) are presented by the screen they belong to.
        if (main.windowSheets().presentedSheet() != screen.key) continue;
        QQuickItem* sheet = named(window, QStringLiteral("presentedSheet"));
        QTRY_VERIFY2(sheet && shown(sheet) && sheet->height() > 0, qPrintable(what));
        QTest::qWait(300);  // its opening transition
        // Inside the window's content area, below the menu bar.
        QQuickItem* content = qobject_cast<QQuickItem*>(window->property("contentItem").value<QObject*>());
        QVERIFY(content);
        const QRectF area = sceneRect(content);
        QVERIFY2(area.contains(sceneRect(sheet)),
                 qPrintable(QStringLiteral("%1: the sheet %2..%3 leaves the content area %4..%5")
                                .arg(what)
                                .arg(sceneRect(sheet).top())
                                .arg(sceneRect(sheet).bottom())
                                .arg(area.top())
                                .arg(area.bottom())));
        shoot(window, screenName(screen, size));
        main.windowSheets().dismissSheet();
        QTRY_VERIFY(!shown(sheet));
        continue;
      }
      if (!screen.settingsSection.isEmpty()) {
        if (!screen.listedWhenSelfHosted) continue;
        main.openSettings(screen.settingsSection);
      } else if (screen.sidebarItem) {
        if (SidebarItem::carriesPayload(*screen.sidebarItem))
          continue;  // a note, a collection: no place of its own
        main.selectFromSidebar(SidebarItem::kindName(*screen.sidebarItem));
      } else {
        continue;  // opened from another screen only
      }
      QTest::qWait(400);  // the page's first layout and its banner's fade
      if (shown(nudge)) clearOfTexts(nudge, what + QStringLiteral(": the pairing banner"));

      // A toast, then a second one, which takes its place: one banner, the newer message.
      running.composition->toasts().show(ToastStyle::warning, QStringLiteral("A first toast"), 30);
      running.composition->toasts().show(
          ToastStyle::info,
          QStringLiteral("Some Mivo content could not be refreshed: the connection was lost."), 30);
      QTRY_COMPARE(toast->opacity(), 1.0);
      QTRY_VERIFY(qAbs(toast->y() - toast->parentItem()->property("restingY").toReal()) < 0.5);
      QTest::qWait(200);  // the page's bottom follows the toast's strip
      QVERIFY(!shownTexts(window->contentItem()).contains(QStringLiteral("A first toast")));
      QVERIFY(shownTexts(toast).contains(
          QStringLiteral("Some Mivo content could not be refreshed: the connection was lost.")));
      clearOfTexts(toast, what + QStringLiteral(": the toast"));
      if (shown(nudge)) clearOfTexts(nudge, what + QStringLiteral(": the pairing banner"));
      QQuickItem* composer = findItem(window->contentItem(), [](QQuickItem* item) {
        return QByteArray(item->metaObject()->className()).startsWith("HomeActionComposer") && shown(item);
      });
      if (composer) clearOfTexts(composer, what + QStringLiteral(": the floating composer"));
      shoot(window, screenName(screen, size));
      running.composition->toasts().dismiss();
      QTRY_VERIFY(!shown(toast));

      // The settings sections' help, each beside its row and over no text.
      if (screen.settingsSection.isEmpty()) continue;
      QQuickItem* row = named(window, QStringLiteral("section:") + screen.settingsSection);
      QVERIFY2(row, qPrintable(what));
      QTest::mouseMove(window, QPoint(size.width() - 4, size.height() - 4));
      QTest::mouseMove(window, sceneRect(row).center().toPoint());
      QQuickItem* tip = nullptr;
      QTRY_VERIFY2((tip = openToolTip(window)), qPrintable(what));
      QTRY_VERIFY(tip->width() > 0 && shown(tip));
      clearOfTexts(tip, what + QStringLiteral(": the section's help"));
      QVERIFY2(!sceneRect(tip).intersects(sceneRect(row)), qPrintable(what));
      shoot(window, screenName(screen, size).replace(QStringLiteral(".png"), QStringLiteral("-help.png")));
      QTest::mouseMove(window, QPoint(size.width() - 4, size.height() - 4));
      QTRY_VERIFY(!openToolTip(window));
    }
  }

  // A tooltip open when the command bar comes up goes, and does not come back when it closes while
  // the pointer has not left its control.
  void aTooltipGoesUnderTheCommandBar() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QQuickWindow* window = running.window;
    resize(window, {1280, 800});
    MainWindowController& main = running.composition->window();
    main.openSettings(QStringLiteral("general"));
    QQuickItem* row = nullptr;
    QTRY_VERIFY((row = named(window, QStringLiteral("section:general"))) && shown(row));
    QTest::mouseMove(window, QPoint(1276, 796));
    QTest::mouseMove(window, sceneRect(row).center().toPoint());
    QTRY_VERIFY(openToolTip(window));
    main.windowSheets().setShowCommandBar(true);
    QTRY_VERIFY(!openToolTip(window));
    shoot(window, QStringLiteral("overlays-command-bar-over-tooltip.png"));
    main.windowSheets().setShowCommandBar(false);
    QQuickItem* host = named(window, QStringLiteral("commandBarHost"));
    QVERIFY(host);
    QTRY_VERIFY(!host->property("active").toBool());
    QTest::qWait(900);  // longer than a tip's delay: nothing is to open again
    QVERIFY(!openToolTip(window));
  }

  // A first start: while the tour is about to come up, no page is shown under it.
  void theTourComesUpOverNoPageInUse() {
    RunningApp running(QStringLiteral("self_hosted"), true, false);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    WindowGate& gate = running.composition->window().windowGate();
    QString seen;
    QVERIFY(QTest::qWaitFor(
        [&] {
          QQuickItem* page = named(running.window, QStringLiteral("detailColumn"));
          if (page && shown(page) && gate.isOnboardingScheduled() && seen.isEmpty())
            seen = shownTexts(page).join(QStringLiteral(" | ")).left(200);
          return gate.showOnboarding();
        },
        15000));
    QVERIFY2(seen.isEmpty(), qPrintable(QStringLiteral("shown before the tour: ") + seen));
    QObject* tour = findObject(running.window, QStringLiteral("onboardingPopup"));
    QVERIFY(tour);
    QTRY_VERIFY(tour->property("opened").toBool());
    shoot(running.window, QStringLiteral("overlays-tour.png"));
  }
};

QTEST_MAIN(OverlayWalkWindowTest)
#include "OverlayWalkWindowTest.moc"
