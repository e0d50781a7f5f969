// The lists of the composed window a restart shows while its own server is still starting (a
// stand-in that waits for the test, then runs the real mivo-zuvaduv): the notes page, the sidebar's
// counts, an open note, the canvases page and the sidebar's collections show what the cache holds
// at once, not refreshed; a note changed meanwhile goes through the outbox; once the server
// answers, its lists replace them, the change among them.
#include <QFile>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>

#include "App/tests/ComposedApp.hpp"
#include "Canvas/CanvasService.hpp"
#include "Collections/MacCustomCollectionStore.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHost/SelfHostServerController.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// A server program that waits until `gate` exists, then runs the real one: a server as slow to
// start as the test wants.
QString gatedServerIn(const QString& folder, const QString& gate) {
  return writeExecutable(
      QDir(folder).filePath(QStringLiteral("gated-server")),
      QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\nexec '%2' \"$@\"\n")
          .arg(gate, QStringLiteral(MIVO_ZUVADUV_PATH))
          .toUtf8());
}

QQuickItem* sidebarRow(QQuickWindow* window, const QString& title) {
  return findItem(window->contentItem(), [&title](QQuickItem* item) {
    return item->property("title").toString() == title && item->property("countText").isValid();
  });
}

bool showsText(QQuickWindow* window, const QString& text) {
  return shownTexts(window->contentItem()).contains(text);
}

// What the first run left: two notes, a canvas and a collection made on the server, and a note
// the cache alone holds (the server has never listed it).
struct Kept {
  QString firstNote, secondNote, onlyCached, canvas, collection;
  QString firstID;
};

// The collections the cache kept for `owner`.
int cachedCollections(DataComposition& app, const QString& owner) {
  const auto kept = await(app.cache().loadRecords<MacCustomCollectionCacheSnapshot>(
      owner, MacCustomCollectionStore::kListCache, 1));
  return kept.empty() ? 0 : static_cast<int>(kept.front().model.collections.size());
}

void keepListsIn(const ComposedProfile& profile, Kept& kept) {
  RunningApp first(profile);
  QVERIFY(first.serverRunning());
  (void)await(first.app->dynamicAPI().post(QStringLiteral("custom-collections"),
                                           QVariantMap{{"name", kept.collection}}));
  QVERIFY(first.show());
  NoteService& notes = first.composition->notes().store();
  CanvasService& canvases = first.composition->canvases();
  QTRY_VERIFY_WITH_TIMEOUT(notes.lastRefreshedAt() && !notes.isLoading(), 20000);
  QTRY_VERIFY_WITH_TIMEOUT(canvases.lastRefreshedAt() && !canvases.isLoading(), 20000);
  kept.firstID = await(notes.create(kept.firstNote, QStringLiteral("Kept on this computer.")));
  (void)await(notes.create(kept.secondNote, QString()));
  (void)await(canvases.createCanvas(kept.canvas));
  QTRY_VERIFY_WITH_TIMEOUT(!notes.isLoading() && !canvases.isLoading(), 20000);
  const std::optional<QString> owner = currentAccountID(first.app->api().context());
  QVERIFY(owner);
  QTRY_COMPARE_WITH_TIMEOUT(cachedCollections(*first.app, *owner), 1, 20000);
  Note cachedOnly;
  cachedOnly.title = kept.onlyCached;
  cachedOnly.createdAt = cachedOnly.updatedAt = 1.6e9;
  cachedOnly.setStoredID(QStringLiteral("only-in-the-cache"));
  await(first.app->cache().saveRecord(CachedV2Record<Note>{cachedOnly.id(), cachedOnly}, *owner,
                                      QString::fromLatin1(kNotesCollection)));
}

}  // namespace

class CachedListsStartWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void theCacheShowsWhileTheServerStarts() {
    QTemporaryDir folder;
    const ComposedProfile profile = keptProfile(folder);
    Kept kept{QStringLiteral("Trip plans"),      QStringLiteral("Reading list"),
              QStringLiteral("Drafted offline"), QStringLiteral("Kitchen layout"),
              QStringLiteral("Weekend trips"),   {}};
    keepListsIn(profile, kept);
    if (QTest::currentTestFailed()) return;
    const QString gate = QDir(folder.path()).filePath(QStringLiteral("server-may-start"));
    const QString server = gatedServerIn(folder.path(), gate);
    QVERIFY(!server.isEmpty());
    ComposedProfile restart = profile;
    restart.configure = [&server](UserDefaults& defaults) {
      defaults.setString(QString::fromLatin1(kZuvaduvPathKey), server);
      defaults.setString(QStringLiteral("settings.defaultDestination"), QStringLiteral("home"));
    };
    RunningApp second(restart);
    QVERIFY(second.show());
    const SelfHostServerController& controller = second.composition->selfHost().controller();
    NoteService& notes = second.composition->notes().store();
    MainWindowController& window = second.composition->window();

    // The notes page, its sidebar count and an open note, each while the server is held.
    window.selectFromSidebar(QStringLiteral("notes"));
    QTRY_VERIFY_WITH_TIMEOUT(showsText(second.window, kept.firstNote) &&
                                 showsText(second.window, kept.secondNote) &&
                                 showsText(second.window, kept.onlyCached),
                             15000);
    QVERIFY(!showsText(second.window, QStringLiteral("Loading notes")));
    QCOMPARE(controller.status().kind, SelfHostServerController::Status::Kind::starting);
    QVERIFY(!notes.lastRefreshedAt());  // not yet refreshed: the cache's
    QQuickItem* notesRow = sidebarRow(second.window, QStringLiteral("Notes"));
    QVERIFY(notesRow);
    QTRY_COMPARE_WITH_TIMEOUT(notesRow->property("countText").toString(), QStringLiteral("3"), 15000);
    window.selectFromSidebar(QStringLiteral("note:") + kept.firstID);
    QQuickItem* title = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((title = named(second.window, QStringLiteral("noteTitleField"))) &&
                                 title->property("text").toString() == kept.firstNote,
                             15000);
    // A change of the cached note while the server starts is kept, and shown.
    const QString revised = kept.secondNote + QStringLiteral(", revised");
    QString readingID;
    for (const Note& note : notes.notes())
      if (note.title == kept.secondNote) readingID = note.id();
    QVERIFY(!readingID.isEmpty());
    NotePatch rename;
    rename.title = revised;
    await(notes.patch(readingID, rename));
    QCOMPARE(notes.note(readingID).value_or(Note{}).title, revised);
    // The canvases page, the same.
    window.selectFromSidebar(QStringLiteral("canvases"));
    QTRY_VERIFY_WITH_TIMEOUT(showsText(second.window, kept.canvas), 15000);
    QVERIFY(!second.composition->canvases().lastRefreshedAt());
    // The sidebar's collections, the same.
    QTRY_VERIFY_WITH_TIMEOUT(sidebarRow(second.window, kept.collection), 15000);
    QCOMPARE(controller.status().kind, SelfHostServerController::Status::Kind::starting);

    // Once the server runs, its lists replace the cache's.
    QFile opened(gate);
    QVERIFY(opened.open(QIODevice::WriteOnly));
    opened.close();
    QVERIFY(second.serverRunning());
    window.selectFromSidebar(QStringLiteral("notes"));
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastRefreshedAt() && !notes.isLoading(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!showsText(second.window, kept.onlyCached), 5000);
    QVERIFY(showsText(second.window, kept.firstNote));
    V2ProfileDataAPI profileAPI(second.app->dynamicAPI(), second.app->api());
    const auto onServer = [&] {
      const std::vector<Note> listed = await(profileAPI.notes(100, true));
      return std::any_of(listed.begin(), listed.end(), [&](const Note& n) { return n.title == revised; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(onServer(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(showsText(second.window, revised), 10000);
    QTRY_COMPARE(notesRow->property("countText").toString(), QStringLiteral("2"));
    QTRY_VERIFY_WITH_TIMEOUT(second.composition->canvases().lastRefreshedAt(), 30000);
    QVERIFY(second.composition->canvases().canvases().size() == 1);
    QVERIFY(sidebarRow(second.window, kept.collection));
  }
};

QTEST_MAIN(CachedListsStartWindowTest)
#include "CachedListsStartWindowTest.moc"
