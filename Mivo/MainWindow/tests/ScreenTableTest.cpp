// The screen table against the built application: every row's view resolves in its module (with
// its bindings), every symbol has a glyph in the design module, and keys and sidebar entries
// are unique, and every sidebar entry names a sidebar item.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSet>
#include <QTest>

#include "Design/SymbolGlyphs.hpp"
#include "Window/ScreenTable.hpp"
#include "Window/SidebarItem.hpp"

using namespace mivo;

class ScreenTableTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyBuiltScreenResolves() {
    QQmlEngine engine;
    int built = 0;
    for (const Screen& screen : screenTable()) {
      if (!screen.isBuilt()) continue;
      ++built;
      QQmlComponent component(&engine);
      component.setData(screen.qml().toUtf8(), QUrl());
      QVERIFY2(component.isReady(), qPrintable(screen.key + QStringLiteral(": ") + component.errorString()));
    }
    QVERIFY(built >= 5);
  }

  void everySymbolHasAGlyph() {
    for (const Screen& screen : screenTable())
      QVERIFY2(symbolGlyph(screen.symbol) != QStringLiteral("•"),
               qPrintable(screen.key + u' ' + screen.symbol));
  }

  void keysAndSidebarEntriesAreUnique() {
    QSet<QString> keys, sidebar;
    for (const Screen& screen : screenTable()) {
      QVERIFY2(!keys.contains(screen.key), qPrintable(screen.key));
      keys.insert(screen.key);
      QVERIFY(!screen.title.isEmpty());
      if (screen.sidebarKey.isEmpty()) continue;
      QVERIFY2(!sidebar.contains(screen.sidebarKey), qPrintable(screen.sidebarKey));
      sidebar.insert(screen.sidebarKey);
      QCOMPARE(findScreenForSidebar(screen.sidebarKey), &screen);
    }
    QCOMPARE(findScreen(u"library")->type, QStringLiteral("LibraryBrowserView"));
    QCOMPARE(findScreen(u"no.such.screen"), nullptr);
  }

  // A sidebar entry names a sidebar item, and the row of an item (by its entry, or by its content
  // place, which is the item's name) keeps the title the item shows while no view is built.
  void sidebarEntriesNameSidebarItems() {
    for (const Screen& screen : screenTable()) {
      if (!screen.sidebarKey.isEmpty())
        QVERIFY2(SidebarItem::kindFromName(screen.sidebarKey),
                 qPrintable(screen.key + u' ' + screen.sidebarKey));
      const auto kind =
          SidebarItem::kindFromName(screen.sidebarKey.isEmpty() ? screen.key : screen.sidebarKey);
      if (!kind || SidebarItem::fixedTitle(*kind).isEmpty()) continue;
      QCOMPARE(screen.title, SidebarItem::fixedTitle(*kind));
    }
  }

  // A command opening a screen that is not built is unavailable; commands without a screen are.
  void commandsFollowTheirScreens() {
    QVERIFY(!isCommandAvailable(u"toggleCommandBar"));
    QVERIFY(!isCommandAvailable(u"showTemplatePicker"));
    QVERIFY(isCommandAvailable(u"toggleInspector"));
    QVERIFY(isCommandAvailable(u"openToday"));
    for (const Screen& screen : screenTable())
      if (!screen.command.isEmpty()) QCOMPARE(isCommandAvailable(screen.command), screen.isBuilt());
  }
};

QTEST_MAIN(ScreenTableTest)
#include "ScreenTableTest.moc"
