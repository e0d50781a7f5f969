// The Ask chat in the application as main.cpp composes it, against the real mivo-zuvaduv that
// the self-host supervisor starts (its Ask pointed at a stub model): the "toggleAskMivo" command
// opens the chat with the handed-over question, the history sheet lists a stored conversation
// and reopens it. In self-host mode the chat answers on the device, and this build has no
// on-device model, so a question fails with the model's reason. A command-line agent that floods
// the chat is stopped at the output limit with the window's updates and memory bounded, and one
// still answering when the application goes is stopped with it, its private folder removed.
// Screenshots go to <build>/screenshots/app-ask-*.png.
#include <signal.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIVO_UNDER_ASAN 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "App/AppComposition.hpp"
#include "App/tests/ComposedApp.hpp"
#include "Ask/AskChatViewModel.hpp"
#include "Ask/AskEngineRules.hpp"
#include "Ask/AskMarkdownRows.hpp"
#include "Ask/AskMessagesModel.hpp"
#include "Ask/AskServices.hpp"
#include "Ask/StreamedAnswer.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesServices.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "QuitCeiling.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "SelfHostTestSupport.hpp"
#include "Shell/ShellComposition.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The server's Ask talks to the stub model through the local AI settings.
ComposedProfile withModel(const QString& modelURL) {
  ComposedProfile profile;
  profile.configure = [modelURL](UserDefaults& defaults) {
    selfhost::writeBool(defaults, QString::fromLatin1(kCompanionEnabledKey), true);
    defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("lmStudio"));
    defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey), modelURL);
  };
  return profile;
}

ScriptedAnswer modelAnswer(const RecordedRequest& request) {
  const bool writeBack = request.body.contains("You extract durable");
  const std::string content =
      writeBack ? "[]"
                : "{\"answer\":\"## Soup\\nYour **tomato soup** save is the one:\\n- simmer `20 min`\\n- see "
                  "[the recipe](https://example.com/recipes/tomato-soup)\"}";
  const nlohmann::json body{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
                            {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
  return {200, QByteArray::fromStdString(body.dump())};
}

// A command-line agent for "claude": answers its version probe, otherwise writes its process id
// to `pidFile`, reads the prompt and runs `body`.
ComposedProfile withAgent(const QTemporaryDir& dir, const QString& pidFile, const QByteArray& body) {
  const QString path = dir.filePath(QStringLiteral("agent"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 1.0; exit 0; fi\necho $$ > '" +
             pidFile.toUtf8() + "'\ncat > /dev/null\n" + body);
  file.close();
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ComposedProfile profile;
  profile.configure = [path](UserDefaults& defaults) {
    defaults.setString(QString::fromLatin1(kSelectedAgentKey), QStringLiteral("claude"));
    defaults.setString(QString::fromLatin1(SystemLocalCLIService::kCustomPathsKey),
                       QString::fromUtf8(QJsonDocument(QJsonObject{{"claude", path}}).toJson()));
  };
  return profile;
}

// The memory the process holds: its resident size, or under AddressSanitizer the bytes allocated and
// not yet freed, since there the resident size also counts the sanitizer's shadow and the freed
// blocks it keeps back to catch a late use (a quarantine of 256 MB).
qint64 residentBytes() {
#ifdef MIVO_UNDER_ASAN
  return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
#endif
}

// The process's peak memory starts again from now (its resident size; nothing under
// AddressSanitizer, whose figure the samples take).
void resetPeak() {
#ifndef MIVO_UNDER_ASAN
  QFile refs(QStringLiteral("/proc/self/clear_refs"));
  if (refs.open(QIODevice::WriteOnly)) refs.write("5");
#endif
}

// The peak since the last reset: the resident size's high-water mark, which sees what samples
// taken between the main thread's turns miss; under AddressSanitizer 0.
qint64 peakBytes() {
#ifdef MIVO_UNDER_ASAN
  return 0;
#else
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  return 0;
#endif
}

qint64 agentPid(const QString& pidFile) {
  QFile file(pidFile);
  return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Gone, or a zombie nobody reaps.
bool processGone(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray text = stat.readAll();
  return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

bool agentReady(AskChatViewModel* chat) {
  const auto status = chat->services()->localCLI().status(QStringLiteral("claude"));
  return status && status->available;
}

// The chat of the Ask place, or of the Ask side pane.
AskChatViewModel* chatIn(QQuickWindow* window) {
  QQuickItem* screen = findByType(window->contentItem(), "AskMivoFullView");
  if (!screen) screen = findByType(window->contentItem(), "AskMivoPane");
  return screen ? screen->property("chat").value<AskChatViewModel*>() : nullptr;
}

// Starts the window, opens Ask as its command does and waits until the chat has said its welcome
// and its agent is there; none when one of those does not happen in time.
AskChatViewModel* openedChatWithAgent(RunningApp& running) {
  if (!running.serverRunning()) return nullptr;
  running.load();
  if (!running.window || !QTest::qWaitForWindowExposed(running.window)) return nullptr;
  running.composition->shell().commands().post(QStringLiteral("toggleAskMivo"));
  if (!QTest::qWaitFor([&] { return chatIn(running.window) != nullptr; }, 5000)) return nullptr;
  AskChatViewModel* chat = chatIn(running.window);
  // The chat starts its conversation as it appears: a question goes after that.
  if (!QTest::qWaitFor([chat] { return chat->welcomeAppeared(); }, 20000)) return nullptr;
  if (!QTest::qWaitFor([chat] { return agentReady(chat); }, 10000)) return nullptr;
  return chat;
}

}  // namespace

class AskWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void askInTheComposedWindow() {
    FakeHttpServer model(modelAnswer);
    RunningApp running(withModel(model.baseURL().replace(QLatin1String("/v2"), "/v1")));
    QVERIFY(waitUntil([&] { return running.composition->selfHost().controller().isRunning(); }));
    V2BookmarkAPI api(running.composition->data().api());
    const QString soup =
        await(api.createBookmark(QStringLiteral("https://example.com/recipes/tomato-soup"), std::nullopt)).id;
    // A stored conversation to reopen from the history.
    const AskMivoV2Response stored =
        await(running.composition->bookmarks().ask(QStringLiteral("Which soup did I save?")));
    QVERIFY(stored.sessionId);

    running.load();
    QVERIFY(running.window && QTest::qWaitForWindowExposed(running.window));
    MainWindowController& window = running.composition->window();

    running.composition->shell().commands().post(QStringLiteral("toggleAskMivo"));
    QTRY_COMPARE(window.contentPlace(), QStringLiteral("askMivo"));
    QTRY_VERIFY(chatIn(running.window));
    AskChatViewModel* chat = chatIn(running.window);
    QTRY_VERIFY(chat->welcomeAppeared());
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-ask-empty.png")));

    // The history sheet lists the stored conversation; choosing it brings its messages back.
    chat->showChatHistory();
    QTRY_VERIFY_WITH_TIMEOUT(!chat->isLoadingSessions(), 10000);
    QCOMPARE(chat->sessions().size(), size_t(1));
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-ask-history.png")));
    chat->selectSession(0);
    chat->setShowSessionPicker(false);
    QTRY_VERIFY_WITH_TIMEOUT(!chat->isThinking(), 10000);
    QCOMPARE(chat->messages()->rowCount(), 2);
    QCOMPARE(chat->sessionId(), stored.sessionId);

    // A source row opens its save beside the chat (the rows call the window's navigation).
    QTRY_VERIFY_WITH_TIMEOUT(!running.composition->bookmarks().bookmarks().empty(), 15000);
    window.navigation().openSaveInInspector(soup);
    QVERIFY(window.isInspectorPresented());
    QCOMPARE(window.selectedBookmarkId(), soup);
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-ask-source-opened.png")));
    window.setInspectorPresented(false);

    // A handed-over question: self-host answers on the device, which this build does not have.
    window.askFromHome(QStringLiteral("Anything about bread?"));
    QTRY_VERIFY(window.navigation().pendingAskQuestion().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(chat->messages()->rowCount(), 4, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!chat->isThinking(), 10000);
    const AskChatMessage& failed = chat->messages()->messages().back();
    QVERIFY(failed.isError);
    QCOMPARE(failed.text,
             QStringLiteral("The on-device model is not ready. Download it in Settings \u2192 AI & CLI."));
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-ask-conversation.png")));

    // The chat as a side pane of a note: a screen of its own, empty, without a handed-over question.
    NoteService& notes = running.composition->notes().store();
    const QString note =
        await(notes.create(QStringLiteral("Soup plans"), QStringLiteral("Try the tomato soup.")));
    window.selectFromSidebar(QStringLiteral("note:") + note);
    QTRY_COMPARE(window.contentPlace(), QStringLiteral("note"));
    window.addPane(Pane::make(Pane::Kind::askMivo, std::nullopt));
    QCOMPARE(window.property("panes").toList().size(), 1);
    QTRY_VERIFY(chatIn(running.window));
    QQuickItem* paneChat = findByType(running.window->contentItem(), "AskMivoPane");
    QTRY_VERIFY(paneChat->width() > 200);
    QTRY_VERIFY(chatIn(running.window)->welcomeAppeared());
    QCOMPARE(chatIn(running.window)->messages()->rowCount(), 0);
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("app-ask-pane.png")));
  }

  // 50 MB of output, as plain lines, as one small stream-json object per line, or as one line: the
  // run ends at the agent service's output limit with the limit's text, the chat updated a few
  // times a second, the window answering events all along and the process's memory bounded.
  void floodingAgentInTheComposedWindow_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("plain lines") << QByteArray("yes 'a short line of a chatty agent' | head -c 52428800\n");
    QTest::newRow("stream-json lines") << QByteArray(
        "yes '{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"a\"}]}}' "
        "| head -c 52428800\n");
    QTest::newRow("one line") << QByteArray("head -c 52428800 /dev/zero | tr '\\0' x\n");
  }
  void floodingAgentInTheComposedWindow() {
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    // Outlives the application: a round trip posted to its window may come back as it closes.
    qint64 slowestRoundTrip = 0;
    RunningApp running(withAgent(dir, pidFile, body));
    AskChatViewModel* chat = openedChatWithAgent(running);
    QVERIFY(chat);

    int updates = 0;
    qint64 peak = 0;
    const qint64 before = residentBytes();
    resetPeak();
    QObject counting;
    connect(chat->messages(), &QAbstractItemModel::dataChanged, &counting, [&] {
      ++updates;
      peak = std::max(peak, residentBytes());
    });
    // An event posted to the window comes back promptly while the agent floods.
    QTimer probe;
    probe.setInterval(50);
    connect(&probe, &QTimer::timeout, &counting, [&] {
      QElapsedTimer posted;
      posted.start();
      QMetaObject::invokeMethod(
          running.window,
          [&slowestRoundTrip, posted] { slowestRoundTrip = std::max(slowestRoundTrip, posted.elapsed()); },
          Qt::QueuedConnection);
      peak = std::max(peak, residentBytes());
    });
    probe.start();
    QElapsedTimer elapsed;
    elapsed.start();
    chat->send(QStringLiteral("Tell me everything"));
    QTRY_VERIFY_WITH_TIMEOUT(!chat->isThinking(), 60000);
    probe.stop();
    peak = std::max(peak, peakBytes());
    QCOMPARE(chat->messages()->rowCount(), 2);
    const AskChatMessage& answer = chat->messages()->messages().back();
    QVERIFY(answer.isError);
    QCOMPARE(answer.text, QStringLiteral("The CLI produced more output than Mivo can safely process."));
    // Once per published text and once for the failure, not once per line.
    QVERIFY2(updates <= elapsed.elapsed() / StreamedAnswer::kPublishIntervalMs + 3,
             qPrintable(QStringLiteral("%1 updates in %2 ms").arg(updates).arg(elapsed.elapsed())));
    qInfo("flood: grew by %lld MB, slowest round trip %lld ms, %lld ms in all", (peak - before) >> 20,
          slowestRoundTrip, elapsed.elapsed());
    QVERIFY2(peak - before < qint64{50} * 1024 * 1024,
             qPrintable(QStringLiteral("grew by %1 MB").arg((peak - before) >> 20)));
    // A ceiling that a window blocked by the flood exceeds and a busy machine does not: the
    // round trip's speed is the benchmark's to hold.
    QVERIFY2(slowestRoundTrip < 2500, qPrintable(QStringLiteral("%1 ms").arg(slowestRoundTrip)));
    QTRY_VERIFY(processGone(agentPid(pidFile)));
  }

  // A hostile Markdown answer of 50 KB (3,000-deep quotes and emphasis, thousands of headings,
  // bullets and table rows) is laid out within the per-message bounds: the rest reads as plain
  // text, and the window's memory stays bounded.
  void hostileMarkdownAnswer() {
    QTemporaryDir dir;
    QByteArray hostile =
        QByteArray(3000, '>') + " quoted\n" + QByteArray(3000, '*') + "deep" + QByteArray(3000, '*') + "\n";
    for (int i = 0; hostile.size() < 50000; ++i)
      hostile += (i % 3 == 0   ? "## Heading "
                  : i % 3 == 1 ? "- bullet "
                               : "| a | b | ") +
                 QByteArray::number(i) + "\n";
    QFile answer(dir.filePath(QStringLiteral("answer.md")));
    QVERIFY(answer.open(QIODevice::WriteOnly) && answer.write(hostile) == hostile.size());
    answer.close();
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    RunningApp running(withAgent(dir, pidFile, "cat '" + answer.fileName().toUtf8() + "'\n"));
    AskChatViewModel* chat = openedChatWithAgent(running);
    QVERIFY(chat);
    const qint64 before = residentBytes();
    chat->send(QStringLiteral("Format this"));
    QTRY_VERIFY_WITH_TIMEOUT(!chat->isThinking(), 30000);
    QVERIFY(waitForLayout(running.window));
    const qint64 grown = residentBytes() - before;
    qInfo("hostile Markdown: grew by %lld MB", grown >> 20);
    const AskChatMessage& shown = chat->messages()->messages().back();
    QVERIFY(!shown.isError);
    QVERIFY(shown.text.size() >= 49000);
    AskMarkdownRows* rows = qobject_cast<AskMarkdownRows*>(
        chat->messages()
            ->data(chat->messages()->index(1), chat->messages()->roleNames().key("lines"))
            .value<QObject*>());
    QVERIFY(rows);
    qsizetype separate = 0;
    for (const AskMarkdownRows::Row& row : rows->rows()) separate += row.kind != QLatin1String("plain");
    QVERIFY(separate <= qsizetype(AskMarkdownRows::kMaximumSeparateRows));
    QVERIFY2(grown < qint64{50} * 1024 * 1024, qPrintable(QStringLiteral("grew by %1 MB").arg(grown >> 20)));
  }

  // Quitting while an agent floods (and ignores SIGTERM) ends within the two seconds a quit may take.
  void quittingWhileAnAgentFloods() {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    auto running = std::make_unique<RunningApp>(withAgent(
        dir, pidFile, "trap '' TERM\nwhile :; do echo '{\"type\":\"text\",\"text\":\"a\"}'; done\n"));
    AskChatViewModel* chat = openedChatWithAgent(*running);
    QVERIFY(chat);
    chat->send(QStringLiteral("Keep going"));
    // The quit comes while the chat is taking the flood in.
    QTRY_VERIFY_WITH_TIMEOUT(
        chat->messages()->rowCount() == 2 && !chat->messages()->messages().back().text.isEmpty(), 20000);
    const qint64 pid = agentPid(pidFile);
    QElapsedTimer quitting;
    quitting.start();
    // What the application's quit does first: the agent service stops its runs.
    auto* agents = qobject_cast<SystemLocalCLIService*>(&chat->services()->localCLI());
    QVERIFY(agents);
    agents->stopRuns();
    // The stop waits 200 ms at most for the agent, which ignores SIGTERM, before it kills its group;
    // the rest is main-thread work (the chat takes in what was read and ends its run), which
    // instrumented code does several times slower.
    QVERIFY2(quitting.elapsed() < kQuitCeilingMs, qPrintable(QString::number(quitting.elapsed())));
    QVERIFY(processGone(pid));
    running.reset();
  }

  // An agent still answering when the application goes is stopped with it, and the chat's
  // private folder it worked in is removed.
  void quittingWhileAnAgentAnswers() {
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    const QString cwdFile = dir.filePath(QStringLiteral("cwd"));
    auto running = std::make_unique<RunningApp>(withAgent(
        dir, pidFile,
        "pwd > '" + cwdFile.toUtf8() + "'\nwhile :; do echo 'still answering'; sleep 0.05; done\n"));
    AskChatViewModel* chat = openedChatWithAgent(*running);
    QVERIFY(chat);
    chat->send(QStringLiteral("Keep going"));
    QTRY_VERIFY_WITH_TIMEOUT(chat->messages()->rowCount() == 2 &&
                                 chat->messages()->messages().back().text.startsWith("still answering"),
                             20000);
    const qint64 pid = agentPid(pidFile);
    QVERIFY(pid > 0 && !processGone(pid));
    QFile cwd(cwdFile);
    QVERIFY(cwd.open(QIODevice::ReadOnly));
    const QString scratch = QString::fromUtf8(cwd.readAll().trimmed());
    QVERIFY(!scratch.isEmpty() && QFileInfo::exists(scratch));
    running.reset();
    QVERIFY(processGone(pid));
    QVERIFY2(!QFileInfo::exists(scratch), qPrintable(scratch));
  }
};

QTEST_MAIN(AskWindowTest)
#include "AskWindowTest.moc"
