// Every screen and sheet of the composed window, over a library of saves and notes, at 1280 x 800
// and at the narrowest size the window allows, with each kind of overlay raised over it (the
// pairing banner, the copied-link prompt, a toast, Home's floating composer, the settings
// sections' tooltips, a sheet, the command bar, the backup steps): none covers a text of another
// control, by the items' geometry and in the window's picture, a sheet stays below the menu bar,
// the pairing banner comes in over a strip the page kept from its first frame, a newer toast
// replaces the shown one, a tooltip goes under the command bar and stays gone after it, a layer
// shown over another replaces it, and a first start's tour never comes up over a page in use and
// lays its own texts out inside the window without one on another. On every screen, sheet and
// settings tab no text is squeezed (elided to a few characters, or wrapped narrower than its
// words). Screenshots go to <build>/screenshots/overlays-*.png.
#include <QQuickStyle>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "App/tests/SceneGeometry.hpp"
#include "App/tests/SqueezedTexts.hpp"
#include "Backup/BackupCoordinator.hpp"
#include "Canvas/CanvasService.hpp"
#include "Data/ScreenTable.hpp"
#include "Data/SidebarItem.hpp"
#include "Data/ToastManager.hpp"
#include "Design/ToolTipPlacement.hpp"
#include "Library/ClipboardLinkWatcher.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/WindowGate.hpp"
#include "MainWindow/WindowSheets.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"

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
    const QRectF rect = item->mapRectToScene(paintedText(item)).intersected(clip);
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

// The page texts whose pixels change in the window's picture when the overlays are drawn: each
// text of the page (outside the overlays) is compared in a picture with the overlays and one with
// them transparent. A text a box, its padding or its shadow covers changes; one left clear
// keeps its every pixel, but for a caret blinking in a field, which the allowance takes.
QStringList textsChangedInThePicture(QQuickWindow* window, const QList<QQuickItem*>& overlays) {
  QList<std::pair<QQuickItem*, ShownText>> texts;
  collectTexts(rootOf(window), QRectF(0, 0, window->width(), window->height()), texts);
  const QImage with = window->grabWindow();
  QList<qreal> opacities;
  for (QQuickItem* overlay : overlays) {
    opacities << overlay->opacity();
    overlay->setOpacity(0);
  }
  const QImage without = window->grabWindow();
  for (qsizetype i = 0; i < overlays.size(); ++i) overlays[i]->setOpacity(opacities[i]);
  const qreal ratio = with.devicePixelRatio();
  QStringList changed;
  for (const auto& entry : texts) {
    const QQuickItem* item = entry.first;
    const ShownText& text = entry.second;
    if (std::any_of(overlays.begin(), overlays.end(),
                    [item](const QQuickItem* o) { return inside(item, o); }))
      continue;
    const QRect pixels =
        QRect(QPoint(qFloor(text.rect.left() * ratio), qFloor(text.rect.top() * ratio)),
              QPoint(qCeil(text.rect.right() * ratio) - 1, qCeil(text.rect.bottom() * ratio) - 1))
            .intersected(with.rect());
    int differing = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
      for (int x = pixels.left(); x <= pixels.right(); ++x)
        if (with.pixel(x, y) != without.pixel(x, y)) ++differing;
    const int area = pixels.width() * pixels.height();
    if (differing > std::max(3 * pixels.height(), area / 25))
      changed << QStringLiteral("\"%1\" at %2,%3 (%4 of %5 pixels)")
                     .arg(text.text.left(40))
                     .arg(text.rect.x())
                     .arg(text.rect.y())
                     .arg(differing)
                     .arg(area);
  }
  return changed;
}

// The control whose tooltip says `help`, or null.
QQuickItem* controlWithHelp(QQuickWindow* window, const QString& help) {
  QObject* tip = findObject(window, [&help](QObject* object) {
    return object->inherits("QQuickToolTip") && object->property("text").toString() == help;
  });
  return tip ? tip->property("parent").value<QQuickItem*>() : nullptr;
}

// The window's content area: below the menu bar.
QRectF contentArea(QQuickWindow* window) {
  QQuickItem* content = qobject_cast<QQuickItem*>(window->property("contentItem").value<QObject*>());
  return content ? sceneRect(content) : QRectF();
}

QString leaves(const QString& what, const QRectF& box, const QRectF& area) {
  return QStringLiteral("%1: %2..%3 leaves the content area %4..%5")
      .arg(what)
      .arg(box.top())
      .arg(box.bottom())
      .arg(area.top())
      .arg(area.bottom());
}

// The open popup that is a descendant of `owner`, or null.
QObject* openPopupUnder(QObject* owner) {
  return findObject(owner, [](QObject* object) {
    return object->inherits("QQuickPopup") && object->property("opened").toBool();
  });
}

// The texts of `root` that overlap another of its texts, or leave `within`.
QStringList crowdedTexts(QQuickWindow* window, QQuickItem* root, const QRectF& within) {
  QList<std::pair<QQuickItem*, ShownText>> texts;
  collectTexts(root, QRectF(0, 0, window->width(), window->height()), texts);
  QStringList crowded;
  for (qsizetype i = 0; i < texts.size(); ++i) {
    const ShownText& one = texts[i].second;
    if (!within.adjusted(-0.5, -0.5, 0.5, 0.5).contains(one.rect))
      crowded << QStringLiteral("\"%1\" leaves the window").arg(one.text.left(40));
    for (qsizetype j = i + 1; j < texts.size(); ++j) {
      const QRectF both = one.rect.intersected(texts[j].second.rect);
      if (both.width() > 1 && both.height() > 1 && !inside(texts[j].first, texts[i].first) &&
          !inside(texts[i].first, texts[j].first))
        crowded << QStringLiteral("\"%1\" on \"%2\"").arg(one.text.left(40), texts[j].second.text.left(40));
    }
  }
  return crowded;
}

// A key with its modifiers in one event, as a keyboard sends it.
void press(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::simulateEvent(window, true, key, modifiers, QString(), false);
  QTest::simulateEvent(window, false, key, modifiers, QString(), false);
}

// The shown tab items of the window (a section's tabs and sub-tabs), in tree order.
QList<QQuickItem*> shownTabs(QQuickWindow* window) {
  QList<QQuickItem*> tabs;
  const std::function<void(QQuickItem*)> collect = [&tabs, &collect](QQuickItem* item) {
    if (!item->isVisible()) return;
    if (item->objectName().startsWith(QLatin1String("tab:")) ||
        item->objectName().startsWith(QLatin1String("subTab:")))
      tabs << item;
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(window->contentItem());
  return tabs;
}

const QStringList kBackupSteps{QStringLiteral("backupRecoveryPhrase"), QStringLiteral("backupVerify"),
                               QStringLiteral("backupRestore")};

// The button of the backup tab that opens the step `key`.
QString backupButton(const QString& key) {
  if (key == QLatin1String("backupVerify")) return QStringLiteral("verifyBackup");
  if (key == QLatin1String("backupRestore")) return QStringLiteral("restoreBackup");
  return QStringLiteral("recoveryPhrase");
}

// The walks a screen is in.
enum class ScreenKind { page, settingsSection, sheet };

ScreenKind kindOf(const Screen& screen) {
  if (screen.isSheet()) return ScreenKind::sheet;
  return screen.settingsSection.isEmpty() ? ScreenKind::page : ScreenKind::settingsSection;
}

// Saves and notes enough to fill the lists past the window's height, so that an overlay over a row
// would cover its text.
void seedRows(RunningApp& running) {
  BookmarkService& saves = running.composition->bookmarks();
  const QStringList hosts{
      QStringLiteral("tomato-soup"),    QStringLiteral("harbour-walks"),  QStringLiteral("sourdough-notes"),
      QStringLiteral("night-trains"),   QStringLiteral("quiet-gardens"),  QStringLiteral("old-maps"),
      QStringLiteral("tea-leaves"),     QStringLiteral("small-kitchens"), QStringLiteral("sketching"),
      QStringLiteral("winter-cycling"), QStringLiteral("bread-ovens"),    QStringLiteral("mountain-huts")};
  for (const QString& host : hosts)
    (void)await(saves.createBookmark(QStringLiteral("https://%1.example.org/").arg(host)));
  NoteService& notes = running.composition->notes().store();
  QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading() && notes.lastRefreshedAt(), 15000);
  for (int i = 0; i < 8; ++i)
    (void)await(notes.create(QStringLiteral("Walk note %1").arg(i), QStringLiteral("What the walk found.")));
  QTRY_VERIFY_WITH_TIMEOUT(saves.bookmarks().size() == size_t(hosts.size()) && notes.notes().size() >= 8,
                           15000);
}

}  // namespace

Q_DECLARE_METATYPE(ScreenKind)

class OverlayWalkWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  // Each size's screens in three walks, each over a window of its own: the pages, the settings
  // sections and the sheets.
  void noOverlayCoversAnotherControlsText_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<ScreenKind>("kind");
    for (const auto& [sizeName, size] :
         {std::pair{"default", QSize(1280, 800)}, std::pair{"narrowest", QSize()}})  // the window's minimum
      for (const auto& [kindName, kind] :
           {std::pair{"pages", ScreenKind::page}, std::pair{"settings", ScreenKind::settingsSection},
            std::pair{"sheets", ScreenKind::sheet}})
        QTest::newRow(
            qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(sizeName), QLatin1String(kindName))))
            << size << kind;
  }
  void noOverlayCoversAnotherControlsText() {
    QFETCH(QSize, size);
    QFETCH(ScreenKind, kind);
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("false"));
    };
    const QTemporaryDir backups;
    profile.compose = [&backups](AppComposition::Options& parts) {
      parts.chooseBackupFolder = [&backups]() -> std::optional<QString> { return backups.path(); };
    };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QQuickWindow* window = running.window;
    // A backup set up, so that each of its steps opens.
    BackupCoordinator& backup = running.composition->backup();
    await(backup.setRecoveryPhrase(QStringLiteral("correct horse battery"), true));
    backup.chooseDestination(QStringLiteral("local_folder"));
    QTRY_VERIFY_WITH_TIMEOUT(
        backup.destination() == BackupDestination::localFolder && backup.hasRecoveryPhrase(), 15000);
    if (!size.isValid()) size = window->minimumSize();
    QVERIFY(size.width() > 0 && size.height() > 0);
    resize(window, size);
    MainWindowController& main = running.composition->window();
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->bookmarks().list().hasLoaded(), 15000);
    seedRows(running);
    if (QTest::currentTestFailed()) return;

    const auto clearOfTexts = [&](QQuickItem* overlay, const QString& what) {
      QVERIFY2(overlay, qPrintable(what));
      const QStringList covered = coveredTexts(window, overlay, sceneRect(overlay));
      QVERIFY2(covered.isEmpty(),
               qPrintable(what + QStringLiteral(" covers ") + covered.join(QStringLiteral(", "))));
    };

    QQuickItem* nudge = named(window, QStringLiteral("pairingNudge"));
    QQuickItem* toast = named(window, QStringLiteral("toast"));
    QQuickItem* prompt = named(window, QStringLiteral("clipboardPrompt"));
    QVERIFY(nudge && toast && prompt);
    // Every squeezed text of the walk, said at its end.
    QStringList squeezes;
    const auto noteSqueezes = [&squeezes, window](const QString& where) {
      for (const QString& squeeze : squeezedTexts(window)) squeezes << where + QStringLiteral(": ") + squeeze;
    };
    for (const Screen& screen : screenTable()) {
      if (!screen.isBuilt() || kindOf(screen) != kind) continue;
      const QString what = QStringLiteral("%1 at %2x%3").arg(screen.key).arg(size.width()).arg(size.height());
      if (screen.isSheet()) {
        const QRectF area = contentArea(window);
        QVERIFY(!area.isEmpty());
        if (kBackupSteps.contains(screen.key)) {
          // The backup tab of the self-hosting settings opens its steps.
          main.openSettings(QStringLiteral("selfHosting"));
          QQuickItem* tab = nullptr;
          QTRY_VERIFY2((tab = named(window, QStringLiteral("tab:Backup"))) && shown(tab), qPrintable(what));
          click(window, tab);
          QQuickItem* button = nullptr;
          QTRY_VERIFY2(
              (button = named(window, backupButton(screen.key))) && shown(button) && button->isEnabled(),
              qPrintable(what));
          // Pressed as the row's button is pressed: at the narrow size the row may lie below the fold.
          QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
          QObject* step = nullptr;
          QTRY_VERIFY2((step = openPopupUnder(findByType(window->contentItem(), "BackupSettingsTab"))),
                       qPrintable(what));
          auto* content = step->property("contentItem").value<QQuickItem*>();
          QVERIFY2(content && content->parentItem(), qPrintable(what));
          QQuickItem* box = content->parentItem();
          QTest::qWait(300);  // its opening transition
          QVERIFY2(area.contains(sceneRect(box)), qPrintable(leaves(what, sceneRect(box), area)));
          noteSqueezes(what);
          shoot(window, screenName(screen, size));
          QTest::keyClick(window, Qt::Key_Escape);
          QTRY_VERIFY2(!step->property("visible").toBool(), qPrintable(what));
          continue;
        }
        if (screen.key == QLatin1String("commandBar")) {
          main.windowSheets().setShowCommandBar(true);
          QQuickItem* panel = nullptr;
          QTRY_VERIFY2((panel = named(window, QStringLiteral("commandBarPanel"))) && panel->opacity() == 1.0,
                       qPrintable(what));
          QVERIFY2(area.contains(sceneRect(panel)), qPrintable(leaves(what, sceneRect(panel), area)));
          // The picture's check sees the texts a layer does cover.
          QVERIFY2(!textsChangedInThePicture(window, {panel}).isEmpty(), qPrintable(what));
          noteSqueezes(what);
          shoot(window, screenName(screen, size));
          main.windowSheets().setShowCommandBar(false);
          QTRY_VERIFY(!named(window, QStringLiteral("commandBarPanel")));
          continue;
        }
        // The sheet host's sheets, each shown as its own screen shows it.
        if (screen.key == QLatin1String("templatePicker"))
          main.windowSheets().setShowTemplatePicker(true);
        else if (screen.key == QLatin1String("newSmartCollection"))
          main.windowSheets().setShowNewSmartCollection(true);
        else
          main.windowSheets().presentSheet(screen.key);
        QVERIFY2(main.windowSheets().presentedSheet() == screen.key,
                 qPrintable(what + QStringLiteral(": not walked")));
        QQuickItem* sheet = named(window, QStringLiteral("presentedSheet"));
        QTRY_VERIFY2(sheet && shown(sheet) && sheet->height() > 0, qPrintable(what));
        QTest::qWait(300);  // its opening transition
        // Inside the window's content area, below the menu bar.
        QVERIFY2(area.contains(sceneRect(sheet)), qPrintable(leaves(what, sceneRect(sheet), area)));
        noteSqueezes(what);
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

      // The copied-link prompt, and over it a toast, then a second one, which takes its place: one
      // banner, the newer message.
      running.composition->clipboardPrompt().setCaptured(QStringLiteral("https://example.com/copied"), true);
      QTRY_COMPARE(prompt->opacity(), 1.0);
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
      clearOfTexts(prompt, what + QStringLiteral(": the copied-link prompt"));
      if (shown(nudge)) clearOfTexts(nudge, what + QStringLiteral(": the pairing banner"));
      QQuickItem* composer = findItem(window->contentItem(), [](QQuickItem* item) {
        return QByteArray(item->metaObject()->className()).startsWith("HomeActionComposer") && shown(item);
      });
      if (composer) clearOfTexts(composer, what + QStringLiteral(": the floating composer"));
      QList<QQuickItem*> raised{toast, prompt};
      if (shown(nudge)) raised << nudge;
      if (composer) raised << composer;
      const QStringList changed = textsChangedInThePicture(window, raised);
      QVERIFY2(changed.isEmpty(), qPrintable(what + QStringLiteral(": the overlays change the picture of ") +
                                             changed.join(QStringLiteral(", "))));
      shoot(window, screenName(screen, size));
      running.composition->toasts().dismiss();
      main.windowSheets().dismissClipboardLink();
      QTRY_VERIFY(!shown(toast) && !shown(prompt));
      noteSqueezes(what);
      // Each tab of the page, and each sub-tab of a tab.
      for (int tabIndex = 0; tabIndex < shownTabs(window).size(); ++tabIndex) {
        QQuickItem* tab = shownTabs(window).at(tabIndex);
        const QString name = tab->objectName();
        if (tab->property("highlighted").toBool() || tab->property("checked").toBool()) {
          noteSqueezes(what + u' ' + name);
          continue;
        }
        QVERIFY(QMetaObject::invokeMethod(tab, "clicked"));
        QTest::qWait(300);  // the tab's first layout
        noteSqueezes(what + u' ' + name);
        shoot(window,
              screenName(screen, size)
                  .replace(QStringLiteral(".png"), QStringLiteral("-%1.png").arg(
                                                       name.section(u':', 1).toLower().replace(u' ', u'-'))));
      }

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
      const QStringList underTip = textsChangedInThePicture(window, {tip->parentItem()});
      QVERIFY2(underTip.isEmpty(),
               qPrintable(what + QStringLiteral(": the section's help changes the picture of ") +
                          underTip.join(QStringLiteral(", "))));
      QVERIFY2(!sceneRect(tip).intersects(sceneRect(row)), qPrintable(what));
      shoot(window, screenName(screen, size).replace(QStringLiteral(".png"), QStringLiteral("-help.png")));
      QTest::mouseMove(window, QPoint(size.width() - 4, size.height() - 4));
      QTRY_VERIFY(!openToolTip(window));
    }
    for (const QString& squeeze : squeezes) qWarning("squeezed: %s", qPrintable(squeeze));
    QVERIFY2(squeezes.isEmpty(), qPrintable(QStringLiteral("%1 squeezed texts").arg(squeezes.size())));
  }

  // A tooltip open when the command bar comes up goes, and does not come back when it closes while
  // the pointer has not left its control: a settings section's and a canvas button's alike.
  void aTooltipGoesUnderTheCommandBar_data() {
    QTest::addColumn<QString>("place");
    QTest::newRow("a settings section's help") << "settings";
    QTest::newRow("a canvas button's help") << "canvas";
  }
  void aTooltipGoesUnderTheCommandBar() {
    QFETCH(QString, place);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QQuickWindow* window = running.window;
    resize(window, {1280, 800});
    MainWindowController& main = running.composition->window();
    QQuickItem* row = nullptr;
    if (place == QLatin1String("settings")) {
      main.openSettings(QStringLiteral("general"));
      QTRY_VERIFY((row = named(window, QStringLiteral("section:general"))) && shown(row));
    } else {
      CanvasService& canvases = running.composition->canvases();
      QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading(), 20000);
      const QString id = await(canvases.createCanvas(QStringLiteral("Trip")));
      main.selectFromSidebar(QStringLiteral("canvas:") + id);
      QTRY_VERIFY_WITH_TIMEOUT((row = controlWithHelp(window, QStringLiteral("Re-center"))) && shown(row),
                               15000);
    }
    QTest::mouseMove(window, QPoint(1276, 796));
    QTest::mouseMove(window, sceneRect(row).center().toPoint());
    QTRY_VERIFY(openToolTip(window));
    main.windowSheets().setShowCommandBar(true);
    QTRY_VERIFY(!openToolTip(window));
    shoot(window, QStringLiteral("overlays-command-bar-over-%1-tooltip.png").arg(place));
    main.windowSheets().setShowCommandBar(false);
    QQuickItem* host = named(window, QStringLiteral("commandBarHost"));
    QVERIFY(host);
    QTRY_VERIFY(!host->property("active").toBool());
    QTest::qWait(900);  // longer than a tip's delay: nothing is to open again
    QVERIFY(!openToolTip(window));
  }

  // A layer shown over another replaces it: the template picker's keys typed in the command bar,
  // the quick-search hot key (which reaches the window from outside) over a sheet and over the
  // split note picker. One layer is up after, the later one.
  void aLayerShownOverAnotherReplacesIt_data() {
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("later");
    QTest::newRow("the template picker's keys in the command bar") << "command bar" << "template picker";
    QTest::newRow("the quick-search hot key over a sheet") << "sheet" << "command bar";
    QTest::newRow("the quick-search hot key over the split note picker")
        << "split note picker" << "command bar";
    // A sheet the user works in stays, with what was typed in it.
    QTest::newRow("the quick-search hot key over a smart collection being made") << "editor" << "command bar";
  }
  void aLayerShownOverAnotherReplacesIt() {
    QFETCH(QString, earlier);
    QFETCH(QString, later);
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    QQuickWindow* window = running.window;
    resize(window, {1280, 800});
    WindowSheets& sheets = running.composition->window().windowSheets();
    QTRY_VERIFY_WITH_TIMEOUT(running.composition->bookmarks().list().hasLoaded(), 15000);
    QVERIFY(waitForIdleWindow(window));
    const auto layersUp = [window] {
      QStringList up;
      if (QQuickItem* panel = named(window, QStringLiteral("commandBarPanel")); panel && shown(panel))
        up << QStringLiteral("command bar");
      for (const auto& layer :
           {std::pair{"SheetHost", "sheet"}, std::pair{"SplitNotePicker", "split note picker"}}) {
        const char* type = layer.first;
        if (findObject(window, [type](QObject* object) {
              return QByteArray(object->metaObject()->className()).startsWith(type) &&
                     object->property("visible").toBool();
            }))
          up << QString::fromLatin1(layer.second);
      }
      return up;
    };
    const bool editor = earlier == QLatin1String("editor");
    if (earlier == QLatin1String("command bar"))
      press(window, Qt::Key_K, Qt::ControlModifier);
    else if (earlier == QLatin1String("sheet"))
      sheets.presentSheet(QStringLiteral("selfHostDevices"));
    else if (editor)
      sheets.setShowNewSmartCollection(true);
    else
      sheets.setShowSplitPicker(true);
    QTRY_COMPARE(layersUp(), QStringList{editor ? QStringLiteral("sheet") : earlier});
    QVERIFY(waitForIdleWindow(window));
    QQuickItem* name = nullptr;
    if (editor) {
      QTRY_VERIFY((name = named(window, QStringLiteral("nameField"))) && shown(name));
      name->forceActiveFocus();
      for (const QChar c : QStringLiteral("Weekend trips")) QTest::keyClick(window, c.toLatin1());
      QTRY_COMPARE(name->property("text").toString(), QStringLiteral("Weekend trips"));
    }
    if (later == QLatin1String("template picker"))
      press(window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    else
      running.composition->shell().commands().activateAndPost(QStringLiteral("toggleCommandBar"));
    const QString front =
        later == QLatin1String("template picker") || editor ? QStringLiteral("sheet") : later;
    QTRY_COMPARE(layersUp(), QStringList{front});
    QTest::qWait(300);  // a fading layer has gone by now
    QCOMPARE(layersUp(), QStringList{front});
    if (editor) QCOMPARE(name->property("text").toString(), QStringLiteral("Weekend trips"));
    shoot(window, QStringLiteral("overlays-%1-over-%2.png")
                      .arg(QString(later).replace(QLatin1Char(' '), QLatin1Char('-')),
                           QString(earlier).replace(QLatin1Char(' '), QLatin1Char('-'))));
  }

  // A start as main.cpp starts it, the server coming up after the first frame: the pairing banner
  // fades in over the strip the page kept from its first frame, so the page never moves.
  void thePairingBannerMovesNoPage() {
    ComposedProfile profile;
    profile.configure = [](UserDefaults& defaults) {
      defaults.setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("false"));
    };
    QList<qreal> tops;  // the page's top, each time it differs from the frame before
    StartedApp running(profile);
    QObject watch;  // the watchers' context, gone before the application ends
    connect(running.start.get(), &AppStart::windowMade, &watch, [&tops, &watch](QQuickWindow* made) {
      if (!made) return;
      connect(made, &QQuickWindow::frameSwapped, &watch, [&tops, made] {
        QQuickItem* page = named(made, QStringLiteral("detailColumn"));
        if (!page || !shown(page)) return;
        const qreal top = sceneRect(page).top();
        if (tops.isEmpty() || tops.last() != top) tops << top;
      });
    });
    QVERIFY(running.shown());
    QQuickItem* nudge = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (nudge = named(running.window(), QStringLiteral("pairingNudge"))) && nudge->opacity() == 1.0, 20000);
    QVERIFY(waitForIdleWindow(running.window()));
    QVERIFY2(tops.size() == 1, qPrintable(QStringLiteral("the page's top went %1").arg([&tops] {
               QStringList all;
               for (const qreal top : tops) all << QString::number(top);
               return all.join(QStringLiteral(", "));
             }())));
    QVERIFY(tops.first() >= sceneRect(nudge).bottom());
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
    // Its own place: the whole window, its texts inside it and none on another.
    auto* box = tour->property("contentItem").value<QQuickItem*>();
    QVERIFY(box);
    QTRY_VERIFY(!shownTexts(box).isEmpty());
    QVERIFY(waitForIdleWindow(running.window));
    const QRectF whole(0, 0, running.window->width(), running.window->height());
    QCOMPARE(sceneRect(box), whole);
    const QStringList crowded = crowdedTexts(running.window, box, whole);
    QVERIFY2(crowded.isEmpty(), qPrintable(crowded.join(QStringLiteral(", "))));
    shoot(running.window, QStringLiteral("overlays-tour.png"));
  }
};

QTEST_MAIN(OverlayWalkWindowTest)
#include "OverlayWalkWindowTest.moc"
