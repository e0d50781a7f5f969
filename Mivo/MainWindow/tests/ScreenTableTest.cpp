// The screen table against the built application: every row's view resolves from its module and
// type as the window makes it, every symbol has a glyph in the design module, keys, sidebar items
// and settings entries are unique, and every sidebar item without a payload has a row to take
// its title from; every symbol glyph is in an installed font.
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <algorithm>

#include "Data/ScreenTable.hpp"
#include "Data/SidebarItem.hpp"
#include "Design/SymbolGlyphs.hpp"
#include "MainWindow/ScreenDirectory.hpp"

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
      ScreenDirectory::loadView(component, screen);
      QVERIFY2(component.isReady(), qPrintable(screen.key + QStringLiteral(": ") + component.errorString()));
    }
    QVERIFY(built >= 5);
  }

  void everySymbolHasAGlyph() {
    for (const Screen& screen : screenTable())
      QVERIFY2(symbolGlyph(screen.symbol) != QStringLiteral("•"),
               qPrintable(screen.key + u' ' + screen.symbol));
  }

  // Every symbol a view names (a literal given as a symbol's name in the QML, or answered as one by
  // a view model) has a glyph of its own, not the "•" of an unknown name.
  void everySymbolTheViewsNameHasAGlyph() {
    const QRegularExpression inQml(
        QStringLiteral("\\b(?:name|symbol|icon|symbolName|primaryIcon)\\s*:\\s*(?:[^\"\\n]*\\?\\s*)?\"([a-z0-"
                       "9]+(?:\\.[a-z0-9]+)*)\"(?:\\s*:\\s*\"([a-z0-9]+(?:\\.[a-z0-9]+)*)\")?"));
    const QRegularExpression inCpp(QStringLiteral(
        "(?:[Ss]ymbol|[Ii]con)[^\\n;]*?QStringLiteral\\(\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\"\\)"));
    const QRegularExpression symbolReturn(
        QStringLiteral("QString \\w+::(?:\\w*[Ss]ymbol\\w*|\\w*[Ii]con\\w*)\\(\\)[^{]*\\{([^}]*)\\}"));
    QStringList missing;
    int named = 0;
    const auto check = [&missing, &named](const QString& name, const QString& path) {
      ++named;
      if (!hasSymbolGlyph(name)) missing << name + QStringLiteral(" (") + path + u')';
    };
    QDirIterator files(QStringLiteral(MIVO_SOURCE_DIR "/Mivo"),
                       {QStringLiteral("*.qml"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString path = files.next();
      if (path.contains(QLatin1String("/tests/"))) continue;
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(file.readAll());
      if (path.endsWith(QLatin1String(".qml"))) {
        for (auto it = inQml.globalMatch(text); it.hasNext();) {
          const QRegularExpressionMatch m = it.next();
          for (int group = 1; group <= 2; ++group)
            if (!m.captured(group).isEmpty()) check(m.captured(group), path);
        }
        continue;
      }
      for (auto it = inCpp.globalMatch(text); it.hasNext();) check(it.next().captured(1), path);
      // The literals a view model's symbol or icon property answers.
      for (auto it = symbolReturn.globalMatch(text); it.hasNext();) {
        const QString body = it.next().captured(1);
        static const QRegularExpression literal(
            QStringLiteral("QStringLiteral\\(\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)*)\"\\)"));
        for (auto lit = literal.globalMatch(body); lit.hasNext();) check(lit.next().captured(1), path);
      }
    }
    QVERIFY(named > 200);
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("\n"))));
  }

  // A glyph no installed font has draws as an empty box.
  void everySymbolGlyphIsInAnInstalledFont() {
    std::vector<QRawFont> fonts;
    for (const QString& family : QFontDatabase::families()) {
      QRawFont raw = QRawFont::fromFont(QFont(family));
      if (raw.isValid()) fonts.push_back(raw);
    }
    QVERIFY(!fonts.empty());
    QStringList missing;
    for (const QString& glyph : allSymbolGlyphs())
      for (const char32_t c : glyph.toUcs4()) {
        if (c == 0xFE0F || c == 0x2003) continue;  // the emoji selector; the drawn microphone's blank
        if (std::none_of(fonts.begin(), fonts.end(),
                         [c](const QRawFont& f) { return f.supportsCharacter(c); }))
          missing << glyph + QStringLiteral(" U+") + QString::number(c, 16).toUpper();
      }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
  }

  void keysSidebarItemsAndSettingsEntriesAreUnique() {
    QSet<QString> keys, sections;
    QSet<int> kinds;
    for (const Screen& screen : screenTable()) {
      QVERIFY2(!keys.contains(screen.key), qPrintable(screen.key));
      keys.insert(screen.key);
      QVERIFY2(!screen.title.isEmpty(), qPrintable(screen.key));
      if (screen.sidebarItem) {
        QVERIFY2(!kinds.contains(static_cast<int>(*screen.sidebarItem)), qPrintable(screen.key));
        kinds.insert(static_cast<int>(*screen.sidebarItem));
        QCOMPARE(findScreenForSidebar(*screen.sidebarItem), &screen);
      }
      if (!screen.settingsSection.isEmpty()) {
        QVERIFY2(!sections.contains(screen.settingsSection), qPrintable(screen.key));
        sections.insert(screen.settingsSection);
        // A settings entry is a page of its own key, opened by no sidebar item.
        QCOMPARE(screen.key, QStringLiteral("settings.") + screen.settingsSection);
        QCOMPARE(screen.presentation, Screen::Presentation::page);
        QVERIFY(!screen.sidebarItem);
        // The settings sidebar and the section's header read its line from here.
        QVERIFY2(!screen.subtitle.isEmpty(), qPrintable(screen.key));
      } else {
        QVERIFY2(screen.subtitle.isEmpty() && screen.listedWhenSelfHosted, qPrintable(screen.key));
      }
      QVERIFY2(screen.commandTitle.isEmpty() || !screen.command.isEmpty(), qPrintable(screen.key));
    }
    QCOMPARE(findScreen(u"library")->type, QStringLiteral("LibraryBrowserView"));
    QCOMPARE(findScreen(u"no.such.screen"), nullptr);
  }

  // A sidebar item's name is its kind's enumerator, and an item without a payload takes its
  // title from its row: every such kind has one, and the content place of its name shows it.
  void sidebarItemsTakeNamesAndTitlesFromOneSource() {
    const QMetaEnum kinds = QMetaEnum::fromType<SidebarItem::Kind>();
    for (int i = 0; i < kinds.keyCount(); ++i) {
      const auto kind = static_cast<SidebarItem::Kind>(kinds.value(i));
      const QString name = QLatin1String(kinds.key(i));
      QCOMPARE(SidebarItem::kindName(kind), name);
      QCOMPARE(SidebarItem::kindFromName(name), std::optional(kind));
      if (SidebarItem::carriesPayload(kind)) {
        QCOMPARE(fixedSidebarTitle(kind), QString());
        continue;
      }
      const Screen* screen = findScreenForSidebar(kind);
      QVERIFY2(screen, qPrintable(name));
      QCOMPARE(fixedSidebarTitle(kind), screen->title);
      if (kind != SidebarItem::Kind::allBookmarks) QCOMPARE(screen->key, name);
    }
    QCOMPARE(fixedSidebarTitle(SidebarItem::Kind::allBookmarks), QStringLiteral("Your Saves"));
    QCOMPARE(SidebarItem::fromKey(QStringLiteral("note:n1")),
             SidebarItem::with(SidebarItem::Kind::note, "n1"));
    for (const char* unknown : {"", "Home", "SidebarItem::home", "home:x", "note", "nowhere"})
      QVERIFY2(!SidebarItem::fromKey(QString::fromLatin1(unknown)), unknown);
  }

  // A command opening a screen that is not built is unavailable; commands without a screen are.
  void commandsFollowTheirScreens() {
    QVERIFY(isCommandAvailable(u"toggleCommandBar"));
    QVERIFY(isCommandAvailable(u"showTemplatePicker"));
    QVERIFY(isCommandAvailable(u"toggleInspector"));
    QVERIFY(isCommandAvailable(u"openToday"));
    QSet<QString> commands;
    for (const Screen& screen : screenTable()) {
      if (screen.command.isEmpty()) continue;
      QCOMPARE(isCommandAvailable(screen.command), screen.isBuilt());
      QVERIFY2(!commands.contains(screen.command), qPrintable(screen.command));
      commands.insert(screen.command);
      QCOMPARE(findScreenForCommand(screen.command), &screen);
    }
  }
};

QTEST_MAIN(ScreenTableTest)
#include "ScreenTableTest.moc"
