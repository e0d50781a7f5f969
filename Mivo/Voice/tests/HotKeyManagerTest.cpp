// The global shortcuts over a key grabber driven by hand: what is grabbed when, one begin and one
// end per push-to-talk press whatever repeats, releases and removals come, Escape grabbed only
// while asked for, handlers read when they run, and the grabs refused.
#include <QSignalSpy>
#include <QTest>

#include "Voice/HotKeyManager.hpp"
#include "VoiceFakes.hpp"

using namespace mivo;
using namespace mivo::testing;

class HotKeyManagerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void pushToTalkBeginsAndEndsOnce_data() {
    QTest::addColumn<QString>("events");  // p press, r repeat, u release, x remove
    QTest::addColumn<QString>("calls");   // b began, e ended
    QTest::newRow("hold with repeats") << "prrru"
                                       << "be";
    QTest::newRow("second press while held") << "ppu"
                                             << "be";
    QTest::newRow("release twice") << "puu"
                                   << "be";
    QTest::newRow("removed while held") << "pxu"
                                        << "be";
    QTest::newRow("two presses") << "pupu"
                                 << "bebe";
    QTest::newRow("repeat alone") << "r"
                                  << "";
  }
  void pushToTalkBeginsAndEndsOnce() {
    QFETCH(QString, events);
    QFETCH(QString, calls);
    FakeKeyGrabber grabber;
    HotKeyManager keys(grabber);
    QString seen;
    keys.onPushToTalkBegan = [&seen] { seen += 'b'; };
    keys.onPushToTalkEnded = [&seen] { seen += 'e'; };
    keys.installMonitors();
    for (QChar e : events) {
      if (e == 'p') grabber.press(HotKey::pushToTalk);
      if (e == 'r') grabber.press(HotKey::pushToTalk, true);
      if (e == 'u') grabber.releasePushToTalk();
      if (e == 'x') keys.removeMonitors();
    }
    QTRY_COMPARE(seen, calls);
    QVERIFY(!keys.isPushToTalkHeld());
  }

  void grabsAndHandlers() {
    FakeKeyGrabber grabber;
    HotKeyManager keys(grabber);
    QStringList seen;
    keys.onQuickSave = [&seen] { seen << "save"; };
    keys.onAskMivo = [&seen] { seen << "ask"; };
    keys.onEscape = [&seen] {
      seen << "escape";
      return true;
    };
    keys.installMonitors();
    QVERIFY(keys.isInstalled());
    for (HotKey key : {HotKey::quickSave, HotKey::quickSearch, HotKey::askMivo, HotKey::pushToTalk})
      QVERIFY(grabber.isGrabbed(key));
    QVERIFY(!grabber.isGrabbed(HotKey::escape));
    keys.setEscapeGrabbed(true);
    QVERIFY(grabber.isGrabbed(HotKey::escape));
    grabber.press(HotKey::quickSave);
    grabber.press(HotKey::quickSearch);  // no handler: nothing
    grabber.press(HotKey::escape);
    // Handlers run on the next turn of the event loop, and the one set by then is called.
    QVERIFY(seen.isEmpty());
    keys.onAskMivo = [&seen] { seen << "ask later"; };
    grabber.press(HotKey::askMivo);
    QTRY_COMPARE(seen, (QStringList{"save", "escape", "ask later"}));
    keys.setEscapeGrabbed(false);
    QVERIFY(!grabber.isGrabbed(HotKey::escape));
    keys.removeMonitors();
    QVERIFY(!grabber.isGrabbed(HotKey::quickSave));
    QVERIFY(!keys.isInstalled());
  }

  void refusedGrabs() {
    FakeKeyGrabber grabber;
    grabber.refused[HotKey::askMivo] = true;
    HotKeyManager keys(grabber);
    QSignalSpy installed(&keys, &HotKeyManager::installedChanged);
    keys.installMonitors();
    QVERIFY(!keys.isInstalled());
    QVERIFY(grabber.isGrabbed(HotKey::pushToTalk));
    FakeKeyGrabber wayland;
    wayland.available = false;
    HotKeyManager none(wayland);
    none.installMonitors();
    QVERIFY(!none.isAvailable());
    QVERIFY(!none.isInstalled());
  }

  void goneManagerCallsNothing() {
    FakeKeyGrabber grabber;
    bool called = false;
    {
      HotKeyManager keys(grabber);
      keys.onQuickSave = [&called] { called = true; };
      keys.installMonitors();
      grabber.press(HotKey::quickSave);
    }
    QCoreApplication::processEvents();
    QVERIFY(!called);
  }
};

QTEST_MAIN(HotKeyManagerTest)
#include "HotKeyManagerTest.moc"
