// Every create of the composed window (Ctrl+N, the command bar's Create note, a new canvas, the New
// Collection and New Pick sheets' submit) against its own server stopped (frozen: the request reaches it and
// nothing answers) and against a full disk (the server cannot write a file), and Quick Save of the
// browser's tab and an import of a bookmarks file against the full disk (FrozenServerCreatesWindowTest
// freezes them): each is told in the window's words while the server is still silent or once it has
// refused, never as a code, and nothing the user gave is lost: a frozen server's create is made once
// when it answers, a refused sheet keeps what was typed and makes it once when sent again, a refused
// import goes on from where it stopped.
// And a start whose extension pages wait: its first drain waits for the server, so no page waits
// for a retry.
#include <sys/resource.h>
#include <QJsonDocument>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

#include "BrowserExtension.hpp"
#include "Canvas/CanvasService.hpp"
#include "Capture/ExtensionIntake.hpp"
#include "Capture/ImportSheet.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "ComposedApp.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "ShownToasts.hpp"
#include "mivo_safari_extension/handler.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Every write of the process to a file fails while it lives, as on a full disk: a file-size limit
// of one byte, whose signal the server ignores as this test does (a child keeps an ignored signal).
class FullDisk {
 public:
  explicit FullDisk(qint64 pid) : pid_(static_cast<pid_t>(pid)) {
    rlimit limit{};
    if (pid_ <= 0 || ::prlimit(pid_, RLIMIT_FSIZE, nullptr, &before_) != 0) return;
    limit.rlim_cur = 1;
    limit.rlim_max = before_.rlim_max;
    applied_ = ::prlimit(pid_, RLIMIT_FSIZE, &limit, nullptr) == 0;
  }
  ~FullDisk() { lift(); }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool applied() const { return applied_; }
  void lift() {
    if (applied_) ::prlimit(pid_, RLIMIT_FSIZE, &before_, nullptr);
    applied_ = false;
  }

 private:
  pid_t pid_;
  rlimit before_{};
  bool applied_ = false;
};

enum class Failure { frozen, fullDisk };

void pressWithCtrl(QWindow* window, Qt::Key key, Qt::KeyboardModifiers more = {}) {
  QTest::simulateEvent(window, true, key, Qt::ControlModifier | more, QString(), false);
  QTest::simulateEvent(window, false, key, Qt::ControlModifier | more, QString(), false);
}

// A text the window shows now (in a sheet, a page) or said in a toast.
bool told(QQuickWindow* window, const ShownToasts& said, const QString& text) {
  if (said.saidSomewhere(text)) return true;
  const QStringList shown = shownTexts(window->contentItem());
  return std::any_of(shown.begin(), shown.end(), [&text](const QString& s) { return s.contains(text); });
}

// Words a person reads, not a request's code: no status number, no code word, no request id.
bool inWords(const QString& text) {
  static const QRegularExpression raw(QStringLiteral("\\b[1-5][0-9][0-9]\\b|_|HTTP|request id|correlation"),
                                      QRegularExpression::CaseInsensitiveOption);
  return !text.isEmpty() && !raw.match(text).hasMatch();
}

// One create of the window: how the user gets to it and gives what it needs, how it is sent, and
// how many records of it the server holds.
struct Create {
  const char* name;
  QString thing;    // as the window's sentences name it
  QString refused;  // what the window says when the server cannot store it
  std::function<void()> prepare;
  std::function<void()> submit;
  std::function<int()> onServer;
  bool isSheet = false;  // a sheet that stays open with what was typed until it is made
  bool kept = false;     // a record the application made, kept in the outbox until the server takes it
  int records = 1;       // the records it makes on the server
  // How it is sent again once the server can store it; none: prepared and submitted again.
  std::function<void()> sendAgain = nullptr;
};

}  // namespace

class CreatesUnderFailureWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() {
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The servers this test starts inherit it; the test writes no file near a limit.
    std::signal(SIGXFSZ, SIG_IGN);
  }

  void everyCreateIsToldAndLosesNothing() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    AppComposition& app = *running.composition;
    QQuickWindow* window = running.window;
    NoteService& notes = app.notes().store();
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastRefreshedAt() && !notes.isLoading(), 20000);
    MainWindowController& main = app.window();
    V2DynamicAPI& dynamic = running.app->dynamicAPI();
    V2ProfileDataAPI profile(dynamic, running.app->api());
    const auto serverAnswer = [&dynamic](const QString& path) {
      V2QueryItems query{{QStringLiteral("limit"), QStringLiteral("500")}};
      return await(dynamic.get(path, query));
    };
    int round = 0;  // each round's sheet names a record of its own
    const auto typedName = [&round](const char* stem) {
      return QStringLiteral("%1 %2").arg(QLatin1String(stem)).arg(round);
    };
    const auto openSheet = [window](const QString& button, const QString& field, const QString& text) {
      QQuickItem* opener = nullptr;
      QTRY_VERIFY_WITH_TIMEOUT((opener = named(window, button)) && opener->isVisible(), 15000);
      QVERIFY(waitForIdleWindow(window));
      click(window, opener);
      QQuickItem* input = nullptr;
      QTRY_VERIFY((input = named(window, field)) && input->isVisible());
      QVERIFY(waitForIdleWindow(window));
      click(window, input);
      QTRY_VERIFY(input->hasActiveFocus());
      typeText(window, text);
    };
    const QString storeFailed = QStringLiteral(
        "The Mivo server could not store the change: its disk may be full. Free some space on the "
        "server's disk, then try again.");
    const Create creates[] = {
        {"Ctrl+N", QStringLiteral("note"), storeFailed,
         [&] {
           main.selectFromSidebar(QStringLiteral("home"));
           QVERIFY(waitForIdleWindow(window));
         },
         [window] { pressWithCtrl(window, Qt::Key_N); },
         [&] { return static_cast<int>(await(profile.notes(500, true)).size()); }},
        {"the command bar's Create note", QStringLiteral("note"), storeFailed,
         [&] {
           main.selectFromSidebar(QStringLiteral("home"));
           QVERIFY(waitForIdleWindow(window));
           QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
           QTRY_VERIFY(named(window, QStringLiteral("commandBarField")) &&
                       named(window, QStringLiteral("commandBarField"))->hasActiveFocus());
           typeText(window, typedName("plans"));
           QQuickItem* create = nullptr;
           QTRY_VERIFY((create = rowTitled(window, QStringLiteral("Create note "))));
           const int index = create->objectName().mid(QStringLiteral("commandBarRow_").size()).toInt();
           for (int step = 0; step < index; ++step) QTest::keyClick(window, Qt::Key_Down);
           QTRY_VERIFY(create->property("selected").toBool());
         },
         [window] { QTest::keyClick(window, Qt::Key_Return); },
         [&] {
           const std::vector<Note> listed = await(profile.notes(500, true));
           return static_cast<int>(std::count_if(
               listed.begin(), listed.end(), [&](const Note& n) { return n.title == typedName("plans"); }));
         }},
        {"New Canvas", QStringLiteral("canvas"), PendingCreates::keptText(QStringLiteral("canvas")),
         [&] {
           main.selectFromSidebar(QStringLiteral("canvases"));
           QQuickItem* button = nullptr;
           QTRY_VERIFY_WITH_TIMEOUT(
               (button = named(window, QStringLiteral("newCanvasButton"))) && button->isVisible(), 15000);
           QVERIFY(waitForIdleWindow(window));
         },
         [window] { click(window, named(window, QStringLiteral("newCanvasButton"))); },
         [&] {
           const QVariantList records = serverAnswer(QStringLiteral("collections/canvases/records")).toList();
           return static_cast<int>(std::count_if(records.begin(), records.end(), [](const QVariant& record) {
             return record.toMap().value(QStringLiteral("title")) == QStringLiteral("New Canvas");
           }));
         },
         false, true},
        {"New Collection", QStringLiteral("collection"), storeFailed,
         [&] {
           CollectionsOverviewModel* overview = nullptr;
           openCollectionsOverview(running, overview);
           openSheet(QStringLiteral("newButton"), QStringLiteral("nameField"), typedName("Trips"));
         },
         [window] { click(window, named(window, QStringLiteral("createButton"))); },
         [&] {
           return countObjects(serverAnswer(QStringLiteral("custom-collections")), QStringLiteral("name"),
                               typedName("Trips"));
         },
         true},
        {"New Pick", QStringLiteral("pick"), QStringLiteral("Couldn't create pick. Try again."),
         [&] {
           main.selectFromSidebar(QStringLiteral("picks"));
           openSheet(QStringLiteral("newPickButton"), QStringLiteral("titleField"), typedName("Lisbon"));
         },
         [window] { click(window, named(window, QStringLiteral("createButton"))); },
         [&] {
           const std::vector<VornPick> listed = await(profile.picks(500));
           return static_cast<int>(std::count_if(listed.begin(), listed.end(), [&](const VornPick& p) {
             return p.title == typedName("Lisbon");
           }));
         },
         true},
    };
    // The browser extension, connected once, reports a tab of each round's own.
    BrowserBridgeServer& bridge = app.browserBridge();
    const std::optional<QString> bridgeKey = running.app->secrets().browserBridgeKey();
    QVERIFY(bridgeKey);
    BrowserExtension extension;
    extension.connect(bridge, bridgeKey.value_or(QString()));
    if (QTest::currentTestFailed()) return;
    const auto tab = [&round] { return QStringLiteral("https://example.org/full/tab-%1").arg(round); };
    // Each round's bookmarks file holds three links of its own.
    const auto importedLinks = [&round] {
      QStringList links;
      for (const char* stem : {"tea", "trains", "maps"})
        links << QStringLiteral("https://example.com/full/%1/%2").arg(round).arg(QLatin1String(stem));
      return links;
    };
    ImportSheet& sheet = app.importSheet();
    QQuickItem* importView = nullptr;
    const Create fullDiskOnly[] = {
        {"Quick Save", QStringLiteral("save"), storeFailed,
         [&] {
           extension.reportTab(tab(), QStringLiteral("Reading"));
           QTRY_VERIFY_WITH_TIMEOUT(bridge.currentTab() && bridge.currentTab()->url == tab(), 10000);
         },
         [window] { pressWithCtrl(window, Qt::Key_O, Qt::ShiftModifier); },
         [&] {
           return countObjects(serverAnswer(QStringLiteral("bookmarks")),
                               QStringLiteral("sourceOriginalSharedUrl"), tab());
         }},
        {"the bookmarks file's import", QStringLiteral("import"), storeFailed,
         [&] {
           QFile file(running.dir.filePath(QStringLiteral("bookmarks-%1.csv").arg(round)));
           QVERIFY(file.open(QIODevice::WriteOnly));
           file.write("id,title,note,excerpt,url,folder,tags,created\n");
           const QStringList links = importedLinks();
           for (int i = 0; i < links.size(); ++i)
             file.write(QStringLiteral("%1,Link %1,,,%2,,,2024-01-01\n").arg(i).arg(links[i]).toUtf8());
           file.close();
           sheet.startOver();
           Q_EMIT running.shell->commands().showImport();
           QTRY_VERIFY_WITH_TIMEOUT((importView = named(window, QStringLiteral("importView"))), 15000);
           auto load = sheet.loadFile(file.fileName(), ImportSource::raindrop);
           QTRY_COMPARE(sheet.count(), 3);
           QQuickItem* importAll = nullptr;
           QTRY_VERIFY((importAll = named(window, QStringLiteral("importAll"))) && importAll->isVisible());
           QVERIFY(waitForIdleWindow(window));
         },
         [window] { click(window, named(window, QStringLiteral("importAll"))); },
         [&] {
           const QVariant saved = serverAnswer(QStringLiteral("bookmarks"));
           int made = 0;
           for (const QString& link : importedLinks())
             made += countObjects(saved, QStringLiteral("sourceOriginalSharedUrl"), link);
           return made;
         },
         false, false, 3,
         [&] {
           // The stopped run is offered where it stopped, and goes on from there.
           QQuickItem* goOn = nullptr;
           QTRY_VERIFY_WITH_TIMEOUT(
               (goOn = named(window, QStringLiteral("importContinue"))) && goOn->isVisible(), 15000);
           QVERIFY(waitForIdleWindow(window));
           click(window, goOn);
           QTRY_COMPARE_WITH_TIMEOUT(sheet.result(), QStringLiteral("Imported 3 bookmarks"), 30000);
         }},
    };
    std::vector<const Create*> frozenRows;
    for (const Create& create : creates) frozenRows.push_back(&create);
    std::vector<const Create*> fullDiskRows = frozenRows;
    for (const Create& create : fullDiskOnly) fullDiskRows.push_back(&create);
    const qint64 server = app.selfHost().controller().processId();
    for (const Failure failure : {Failure::frozen, Failure::fullDisk}) {
      for (const Create* made : failure == Failure::frozen ? frozenRows : fullDiskRows) {
        const Create& create = *made;
        ++round;
        const QByteArray row =
            QByteArray(create.name) + (failure == Failure::frozen ? " (frozen)" : " (full disk)");
        create.prepare();
        if (QTest::currentTestFailed()) QFAIL(row.constData());
        const int before = create.onServer();
        app.toasts().dismiss();  // what an earlier round said is not this one's
        ShownToasts said(app.toasts());
        if (failure == Failure::frozen) {
          FrozenServer frozen(server);
          create.submit();
          // Said while the server is still silent, before any time limit of the request has run out.
          const QString waiting = PendingCreates::waitingText(create.thing, PendingCreates::unansweredYet());
          QTRY_VERIFY2_WITH_TIMEOUT(said.said(waiting), row.constData(), 20000);
          frozen.thaw();
          QTRY_COMPARE_WITH_TIMEOUT(create.onServer(), before + create.records, 30000);
        } else {
          FullDisk full(server);
          QVERIFY2(full.applied(), row.constData());
          create.submit();
          QTRY_VERIFY2_WITH_TIMEOUT(told(window, said, create.refused),
                                    qPrintable(QString::fromUtf8(row) + QStringLiteral(": ") +
                                               shownTexts(window->contentItem()).join(QLatin1String(" | "))),
                                    20000);
          full.lift();
          QCOMPARE(create.onServer(), before);
          if (create.sendAgain) {
            create.sendAgain();
          } else if (create.kept) {
            // Sent from the outbox once the application comes to the front again.
            running.shell->lifecycle().becomeActive();
          } else if (create.isSheet) {
            // The sheet still holds what was typed: sent again, it is made once.
            QQuickItem* submit = named(window, QStringLiteral("createButton"));
            QVERIFY2(submit && submit->isVisible(), row.constData());
            create.submit();
          } else {
            create.prepare();
            create.submit();
          }
          QTRY_COMPARE_WITH_TIMEOUT(create.onServer(), before + create.records, 30000);
        }
        for (const Toast& toast : said.all()) QVERIFY2(inWords(toast.message), qPrintable(toast.message));
        // What was made opens, or its sheet closes.
        if (create.isSheet) QTRY_VERIFY_WITH_TIMEOUT(!named(window, QStringLiteral("createButton")), 30000);
        QVERIFY(waitForIdleWindow(window));
      }
    }
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }

  // A start whose extension pages wait: the first drain waits for the server it starts, so the
  // page is saved by it and nothing waits for a retry.
  void theFirstDrainOfAStartWaitsForTheServer() {
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    const std::filesystem::path group = std::filesystem::path(folder.path().toStdString()) / "app-group";
    profile.compose = [group](AppComposition::Options& parts) {
      parts.extensionIntake.appGroupFolder = group;
    };
    {
      RunningApp first(profile);
      QVERIFY(first.serverRunning());
      QVERIFY(currentAccountID(first.app->api().context()));
    }
    const QString page = QStringLiteral("https://example.com/queued/between-starts");
    QVERIFY(mivo_safari_extension::append_to_app_group(group, {{"url", page.toStdString()}, {"title", ""}}) ==
            mivo_safari_extension::AppendOutcome::appended);

    profile.startsBackend = false;
    RunningApp second(profile);
    ExtensionSyncService& intake = second.composition->extensionIntake().sync();
    QSignalSpy drains(&intake, &ExtensionSyncService::drainFinished);
    // As a start: the server's launch step, then the rest of the launch (the first drain among it).
    second.composition->startBackend();
    QVERIFY(second.show());
    QVERIFY(second.serverRunning());
    BookmarkService& saves = second.composition->bookmarks();
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(saves.bookmarks().begin(), saves.bookmarks().end(),
                                         [&page](const Bookmark& b) { return b.originalUrl == page; }) ||
                                 !drains.isEmpty(),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(!drains.isEmpty(), 20000);
    QCOMPARE(drains.first().at(0).toInt(), 1);
    QCOMPARE(drains.first().at(1).toInt(), 0);  // nothing left for a retry
  }
};

QTEST_MAIN(CreatesUnderFailureWindowTest)
#include "CreatesUnderFailureWindowTest.moc"
