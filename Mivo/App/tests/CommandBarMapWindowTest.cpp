// The command bar's map of content in the application as main.cpp composes it, against the real
// mivo-zuvaduv whose Ask reaches a local chat-completions stub standing in for LM Studio: ten
// times over, Ctrl+K, the typed query, the arrow keys down to "Generate MOC for …" and Return,
// the new note opens (the model answering the map alone, or wrapped as the Ask answer), and View ▸
// Reflect moves on; then File ▸ Quit ends the application. A query that matches nothing says so
// and opens nothing. ">save" and ">ask" typed with the space after the prefix save and ask.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "App/tests/ShownToasts.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/ToastManager.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"
#include "SelfHost/SelfHostServices.hpp"
#include "SettledFrame.hpp"
#include "Shell/AppLifecycle.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// One word of the notes' text for each round: each map has a title of its own.
const QStringList kWords{"amber", "basil", "cedar", "dune",  "ember",
                         "fjord", "grove", "heath", "inlet", "juniper"};

// What the stand-in model answers every question with: the map's sections as JSON, alone or
// wrapped as the Ask route's own answer.
QByteArray chatAnswer(bool wrapped) {
  const QJsonObject map{
      {"intro", "Notes for a trip to Lisbon."},
      {"sections", QJsonArray{QJsonObject{{"title", "Getting around"},
                                          {"description", "Trams and hills."},
                                          {"items", QJsonArray{"Lisbon tram notes", "Lisbon viewpoints"}}}}}};
  const QString json = QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact));
  const QString content =
      wrapped ? QString::fromUtf8(QJsonDocument(QJsonObject{{"answer", json}}).toJson(QJsonDocument::Compact))
              : json;
  const QJsonObject message{{"role", "assistant"}, {"content", content}};
  return QJsonDocument(
             QJsonObject{{"id", "chat-1"},
                         {"object", "chat.completion"},
                         {"model", "local-model"},
                         {"choices", QJsonArray{QJsonObject{
                                         {"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}})
      .toJson(QJsonDocument::Compact);
}

// Opens the menu bar's menu `menuName` and triggers its row `rowName`, as a click on it does.
void triggerMenuRow(QQuickWindow* window, const char* menuName, const QString& rowName) {
  auto* bar = window->property("menuBar").value<QQuickItem*>();
  QVERIFY(bar);
  const QQmlListReference menus(bar, "menus");
  QObject* menu = nullptr;
  for (qsizetype i = 0; i < menus.count(); ++i)
    if (menus.at(i)->objectName() == QLatin1String(menuName)) menu = menus.at(i);
  QVERIFY(menu);
  QMetaObject::invokeMethod(menu, "open");
  QTRY_VERIFY(menu->property("opened").toBool());
  QQuickItem* row = nullptr;
  for (int i = 0; i < menu->property("count").toInt() && !row; ++i) {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, i));
    if (item && item->objectName() == rowName) row = item;
  }
  QVERIFY(row);
  click(window, row);
}

int notesTitled(NoteService& store, const QString& title) {
  const auto& notes = store.notes();
  return static_cast<int>(
      std::count_if(notes.begin(), notes.end(), [&](const Note& n) { return n.title == title; }));
}

}  // namespace

class CommandBarMapWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void mapOfContentThenAnotherPageThenQuit() {
    std::atomic<bool> wrapped = false;
    FakeHttpServer model([&wrapped](const RecordedRequest& r) {
      if (r.target.endsWith("/chat/completions")) return ScriptedAnswer{200, chatAnswer(wrapped)};
      if (r.target.endsWith("/models")) return ScriptedAnswer{200, R"({"data":[{"id":"local-model"}]})"};
      return ScriptedAnswer{404, "{}"};
    });
    ComposedProfile profile;
    profile.configure = [&model](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kCompanionEnabledKey), QStringLiteral("true"));
      defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey),
                         QString(model.baseURL()).replace(QStringLiteral("/v2"), QStringLiteral("/v1")));
    };
    profile.compose = [](AppComposition::Options& options) { options.enrichNewSaves = false; };
    RunningApp running(profile);
    ShownToasts said(running.composition->toasts());
    QVERIFY(running.serverRunning());
    NoteService& store = running.composition->notes().store();
    QVERIFY(running.show());
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading() && store.lastRefreshedAt(), 15000);
    for (const char* title : {"Lisbon tram notes", "Lisbon viewpoints"})
      await(store.create(QString::fromLatin1(title), QStringLiteral("Tram 28 early. ") + kWords.join(u' ')));
    MainWindowController& window = running.composition->window();

    for (const QString& word : kWords) {
      wrapped = !wrapped;
      const QString title = QStringLiteral("MOC: ") + word;
      QTest::keyClick(running.window, Qt::Key_K, Qt::ControlModifier);
      QTRY_VERIFY(named(running.window, QStringLiteral("commandBarField")) &&
                  named(running.window, QStringLiteral("commandBarField"))->hasActiveFocus());
      for (const QChar c : word) QTest::keyClick(running.window, c.toLatin1());
      QQuickItem* map = nullptr;
      QTRY_VERIFY((map = rowTitled(running.window, QStringLiteral("Generate MOC for \"%1\"").arg(word))));
      // The arrow keys walk down to the command, Return runs it.
      const int index = map->objectName().mid(QStringLiteral("commandBarRow_").size()).toInt();
      for (int step = 0; step < index; ++step) QTest::keyClick(running.window, Qt::Key_Down);
      QTRY_VERIFY(map->property("selected").toBool());
      QTest::keyClick(running.window, Qt::Key_Return);
      QTRY_VERIFY(!named(running.window, QStringLiteral("commandBarPanel")));
      // The new map opens in the editor, made from the model's sections.
      QTRY_COMPARE_WITH_TIMEOUT(notesTitled(store, title), 1, 60000);
      QTRY_VERIFY_WITH_TIMEOUT(window.selectedSidebarKey().startsWith(QLatin1String("note:")), 10000);
      const std::optional<Note> opened = store.note(window.selectedSidebarKey().mid(5));
      QVERIFY(opened);
      QCOMPARE(opened->title, title);
      QVERIFY2(opened->body.contains(
                   QStringLiteral("## Getting around\n_Trams and hills._\n\n- [[Lisbon tram notes]]")),
               qPrintable(opened->body));
      QVERIFY2(!opened->body.contains(QStringLiteral("## All items")), qPrintable(opened->body));
      QVERIFY(opened->tags.contains(QStringLiteral("moc")));
      // Moving on to another page while the typed query is gone with its bar.
      triggerMenuRow(running.window, "viewMenu", QStringLiteral("viewReflect"));
      QTRY_COMPARE(window.selectedSidebarKey(), QStringLiteral("constellation"));
      QTRY_VERIFY(findByType(running.window->contentItem(), "ReflectPage"));
    }

    // A query no note or save matches: the map is not made, and the toast says why.
    const QString shown = window.selectedSidebarKey();
    const qsizetype notesBefore = static_cast<qsizetype>(store.notes().size());
    QTest::keyClick(running.window, Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(named(running.window, QStringLiteral("commandBarField")) &&
                named(running.window, QStringLiteral("commandBarField"))->hasActiveFocus());
    for (const char c : {'q', 'w', 'x', 'z', 'v'}) QTest::keyClick(running.window, c);
    QQuickItem* map = nullptr;
    QTRY_VERIFY((map = rowTitled(running.window, QStringLiteral("Generate MOC for \"qwxzv\""))));
    const int index = map->objectName().mid(QStringLiteral("commandBarRow_").size()).toInt();
    for (int step = 0; step < index; ++step) QTest::keyClick(running.window, Qt::Key_Down);
    QTRY_VERIFY(map->property("selected").toBool());
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("Map of Content was not created: Nothing to map yet.")),
                             10000);
    saveSettledScreenshot(running.window, QStringLiteral("app-command-bar-nothing-to-map.png"));
    QCOMPARE(window.selectedSidebarKey(), shown);
    QCOMPARE(static_cast<qsizetype>(store.notes().size()), notesBefore);

    // File ▸ Quit Mivo asks the application to quit; the shutdown (as main.cpp runs it on
    // aboutToQuit) stops the server.
    QSignalSpy quit(&running.engine, &QQmlEngine::quit);
    triggerMenuRow(running.window, "fileMenu", QStringLiteral("quitAction"));
    QTRY_COMPARE(quit.count(), 1);
    running.shell->lifecycle().terminate();
    QVERIFY(!running.composition->selfHost().controller().isRunning());
  }

  // ">save https://…" and ">ask …" typed key by key as people type them, the space after the
  // prefix included: the link is saved on the server, the hint shows the question once spaced and
  // Return hands it to Ask as typed, without its spaces.
  void saveAndAskTypedWithTheirSpaces() {
    ComposedProfile profile;
    profile.compose = [](AppComposition::Options& options) { options.enrichNewSaves = false; };
    RunningApp running(profile);
    ShownToasts said(running.composition->toasts());
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    BookmarkService& saves = running.composition->bookmarks();
    QTRY_VERIFY_WITH_TIMEOUT(!saves.isLoading(), 15000);
    auto typeIntoTheBar = [&running](const QString& text) {
      QTest::keyClick(running.window, Qt::Key_K, Qt::ControlModifier);
      QTRY_VERIFY(named(running.window, QStringLiteral("commandBarField")) &&
                  named(running.window, QStringLiteral("commandBarField"))->hasActiveFocus());
      for (const QChar c : text) QTest::keyClick(running.window, c.toLatin1());
    };
    auto prompt = [&running] {
      QQuickItem* notice = named(running.window, QStringLiteral("commandBarPrompt"));
      return notice && notice->isVisible() ? notice->property("message").toString() : QString();
    };

    const QString link = QStringLiteral("https://example.com/typed/with-a-space");
    typeIntoTheBar(QStringLiteral(">save ") + link + QLatin1Char(' '));
    QTRY_COMPARE(prompt(), QStringLiteral("Press Return to save this URL."));
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_VERIFY(!named(running.window, QStringLiteral("commandBarPanel")));
    QTRY_VERIFY_WITH_TIMEOUT(said.said(QStringLiteral("Saved to Mivo")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(saves.bookmarks().begin(), saves.bookmarks().end(),
                    [&link](const Bookmark& save) { return save.originalUrl.value_or(QString()) == link; }),
        15000);

    typeIntoTheBar(QStringLiteral(">ask  which tea? "));
    QTRY_COMPARE(prompt(), QStringLiteral("Press Return to ask: which tea?"));
    saveSettledScreenshot(running.window, QStringLiteral("app-command-bar-ask-typed.png"));
    QTest::keyClick(running.window, Qt::Key_Return);
    QTRY_VERIFY(!named(running.window, QStringLiteral("commandBarPanel")));
    QTRY_COMPARE(running.composition->window().selectedSidebarKey(), QStringLiteral("askMivo"));
    running.shell->lifecycle().terminate();
  }
};

QTEST_MAIN(CommandBarMapWindowTest)
#include "CommandBarMapWindowTest.moc"
