// The composed window while its own server is frozen (stopped, not ended: connections open but
// nothing answers) and after it is thawed: lists fail within seconds with a sentence that names
// no cloud, a new canvas is kept in the outbox, and once the server answers again the outbox
// drains and the failed lists load again by themselves. Also the activation's refreshes.
#include <QQuickStyle>
#include <QTest>
#include <csignal>

#include "Canvas/CanvasService.hpp"
#include "ComposedApp.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MivoCore/MivoClient.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Shell/AppLifecycle.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Stops the server process for its lifetime.
class Frozen {
 public:
  explicit Frozen(qint64 pid) : pid_(static_cast<pid_t>(pid)) { ::kill(pid_, SIGSTOP); }
  ~Frozen() { thaw(); }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;
  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

}  // namespace

class UnansweringServerWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }

  void frozenThenThawed() {
    RunningApp running(QStringLiteral("self_hosted"), true);
    QVERIFY(running.serverRunning());
    running.load();
    QVERIFY(running.window);
    NoteService& notes = running.composition->notes().store();
    CanvasService& canvases = running.composition->canvases();
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastRefreshedAt() && !notes.isLoading(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading(), 20000);
    const std::optional<QString> owner = await(running.app->api().currentAccount());
    QVERIFY(owner);
    auto pending = [&] {
      return running.app->cores().sharedCoreClient()->outboxPendingCount(owner->toStdString());
    };

    MainWindowController& window = running.composition->window();
    window.selectFromSidebar(QStringLiteral("notes"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "NotesList"));

    Frozen frozen(running.composition->selfHost().controller().processId());
    notes.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(notes.lastError().has_value(), 30000);
    QTest::qWait(300);
    saveScreenshot(running.window->grabWindow(), QStringLiteral("app-notes-server-frozen.png"));
    QCOMPARE(*notes.lastError(),
             QStringLiteral("The Mivo server could not be reached: it did not answer in time."));

    // A canvas made meanwhile is kept for later and shows in the list.
    const QString id = await(canvases.createCanvas(QStringLiteral("Made offline")));
    QVERIFY(canvases.canvasById(id));
    QCOMPARE(pending(), 1u);

    frozen.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!notes.lastError() && !notes.isLoading(), 30000);
    QTest::qWait(300);
    saveScreenshot(running.window->grabWindow(), QStringLiteral("app-notes-server-thawed.png"));
    QTRY_COMPARE_WITH_TIMEOUT(pending(), 0u, 30000);
    canvases.refresh(true);
    QTRY_VERIFY_WITH_TIMEOUT(!canvases.isLoading(), 20000);
    QVERIFY(canvases.canvasById(id));

    // Each activation refreshes the notes and the canvases.
    AppLifecycle& lifecycle = running.shell->lifecycle();
    const qsizetype before = lifecycle.journal().size();
    lifecycle.becomeActive();
    const QStringList ran = lifecycle.journal().mid(before);
    QVERIFY2(ran.contains(QStringLiteral("refreshNotes")) && ran.contains(QStringLiteral("refreshCanvases")),
             qPrintable(ran.join(',')));
  }
};

QTEST_MAIN(UnansweringServerWindowTest)
#include "UnansweringServerWindowTest.moc"
