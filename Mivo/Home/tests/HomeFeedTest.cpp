// The home page's view model over seeded saves: the copy of the saves and the header, the
// recent-saves rows, where a question goes by the chosen engine, and the two local roads with a
// scripted on-device model and agent (streaming, failures, the no-answer text, one answer at a
// time, the agent's read-only private folder and the check of the engine id).
#include <QSignalSpy>
#include <QTest>

#include "Ask/AskEngineRules.hpp"
#include "Ask/AskMarkdownRows.hpp"
#include "Home/HomeFeedViewModel.hpp"
#include "HomeFixture.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

struct Page {
  explicit Page(bool selfHosted = false) : fixture(selfHosted) {
    fixture.seedLibrary();
    feed.setServices(fixture.home.get());
  }
  void choose(const QString& id) {
    fixture.env.defaults->setString(QString::fromLatin1(kSelectedAgentKey), id);
  }
  void ask(const QString& question) {
    feed.setPrompt(question);
    feed.submit();
  }
  const HomeChatMessage& answer() const { return feed.messages().back(); }
  HomeFixture fixture;
  HomeFeedViewModel feed;
};

}  // namespace

class HomeFeedTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void savesHeaderAndRows() {
    Page page;
    QCOMPARE(page.feed.saveCount(), 6);
    QCOMPARE(page.feed.saveCountText(), QStringLiteral("6 saves"));
    const QVariantList rows = page.feed.recentSaveRows();
    QCOMPARE(rows.size(), 6);
    const QVariantMap tea = rows[1].toMap();
    QCOMPARE(tea.value("id").toString(), QStringLiteral("s-tea"));
    QCOMPARE(tea.value("type").toString(), QStringLiteral("YouTube Video"));
    QCOMPARE(tea.value("source").toString(), QStringLiteral("YouTube"));
    QCOMPARE(tea.value("saved").toString(), QStringLiteral("yesterday"));
    QVERIFY(page.feed.subtitle().contains(QStringLiteral(" \u00B7 ")));

    HomeFixture empty;
    HomeFeedViewModel none;
    none.setServices(empty.home.get());
    // Not loaded yet: neither a count nor the empty list is known.
    QVERIFY(none.isAwaitingSaves());
    QCOMPARE(none.saveCountText(), QString());
    QVERIFY(none.recentSaveRows().isEmpty());

    page.feed.openBookmark(QStringLiteral("s-tea"));
    QCOMPARE(page.fixture.visited, QStringList{"save:s-tea"});
  }

  void routing_data() {
    QTest::addColumn<bool>("selfHosted");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<bool>("chat");
    QTest::newRow("mivo in the cloud") << false << "mivo" << false;
    QTest::newRow("mivo self-hosted answers on device") << true << "mivo" << true;
    QTest::newRow("on device") << false << "ondevice" << true;
    QTest::newRow("agent") << false << "claude" << true;
  }
  void routing() {
    QFETCH(bool, selfHosted);
    QFETCH(QString, agent);
    QFETCH(bool, chat);
    Page page(selfHosted);
    page.choose(agent);
    page.ask(QStringLiteral(" \n "));
    QCOMPARE(page.feed.prompt(), QStringLiteral(" \n "));
    QVERIFY(page.fixture.visited.isEmpty() && page.feed.messages().empty());

    page.ask(QStringLiteral("  tea tips?  "));
    QCOMPARE(page.feed.prompt(), QString());
    QCOMPARE(page.feed.chatMode(), chat);
    QCOMPARE(page.fixture.visited, chat ? QStringList() : QStringList{"ask:tea tips?"});
    QCOMPARE(page.fixture.env.defaults->string(QString::fromLatin1(kSelectedAgentKey)), agent);
    if (chat) {
      QCOMPARE(page.feed.messages().size(), size_t(2));
      QCOMPARE(page.feed.messages().front().text, QStringLiteral("tea tips?"));
      QTRY_VERIFY(!page.feed.isRunning());
    }
  }

  void onDeviceStreamsThenAnswers() {
    Page page;
    page.choose(QStringLiteral("ondevice"));
    page.fixture.onDevice.partials = {QStringLiteral("Par"), QStringLiteral("Partial")};
    QStringList seen;
    page.fixture.onDevice.afterPartial = [&] { seen << page.answer().text; };
    page.ask(QStringLiteral("tea"));
    QVERIFY(page.feed.isRunning());
    QVERIFY(page.answer().isLoading);
    // One answer at a time: a second question is ignored and its text stays.
    page.ask(QStringLiteral("second"));
    QCOMPARE(page.feed.prompt(), QStringLiteral("second"));
    QTRY_VERIFY(!page.feed.isRunning());
    QCOMPARE(seen, (QStringList{"Par", "Partial"}));
    QCOMPARE(page.answer().text, QStringLiteral("Final answer"));
    QVERIFY(!page.answer().isLoading && !page.answer().isError);
    // Sources: the related saves first, five at most.
    QCOMPARE(page.answer().sources.size(), size_t(5));
    QCOMPARE(page.answer().sources.front().id, QStringLiteral("s-tea"));
    QVERIFY(page.fixture.onDevice.prompt.contains(QStringLiteral("Save 1: Tea guide")));
    QVERIFY(page.fixture.onDevice.prompt.contains(QStringLiteral("Save 6: ")));
  }

  void onDeviceFailures_data() {
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("shown");
    QTest::newRow("not ready, with a reason") << false << "Downloading the model (40%)"
                                              << "Downloading the model (40%)";
    QTest::newRow("not ready")
        << false << ""
        << "The on-device model is not ready. Download it in Settings \u2192 AI & CLI.";
    QTest::newRow("the model fails") << true << ""
                                     << "The model could not be loaded.";
  }
  void onDeviceFailures() {
    QFETCH(bool, ready);
    QFETCH(QString, reason);
    QFETCH(QString, shown);
    Page page;
    page.choose(QStringLiteral("ondevice"));
    page.fixture.onDevice.ready = ready;
    if (!reason.isEmpty()) page.fixture.onDevice.reason = reason;
    page.fixture.onDevice.fails = true;
    page.ask(QStringLiteral("tea"));
    QTRY_VERIFY(!page.feed.isRunning());
    QVERIFY(page.answer().isError && !page.answer().isLoading);
    QCOMPARE(page.answer().text, shown);
    QCOMPARE(page.feed.messages().front().text, QStringLiteral("tea"));
  }

  void agentRoad_data() {
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("seen");
    QTest::addColumn<QString>("final");
    QTest::addColumn<bool>("error");
    // The first piece shows at once; pieces that follow within the publishing interval show
    // together, at the latest when the run ends.
    QTest::newRow("streams") << QStringList{"Hel", "lo"} << false << QStringList{"Hel", "Hel"} << "Hello"
                             << false;
    QTest::newRow("blank lines") << QStringList{"\n", "  \n"} << false << QStringList{"\n", "\n"}
                                 << "No response from Claude Code." << false;
    QTest::newRow("fails after text")
        << QStringList{"Partial"} << true << QStringList{"Partial"} << "agent crashed" << true;
  }
  void agentRoad() {
    QFETCH(QStringList, pieces);
    QFETCH(bool, fails);
    QFETCH(QStringList, seen);
    QFETCH(QString, final);
    QFETCH(bool, error);
    Page page;
    page.choose(QStringLiteral("claude"));
    page.fixture.agent.pieces = pieces;
    page.fixture.agent.fails = fails;
    QStringList shown;
    bool sourcesWithFirstPiece = false;
    page.fixture.agent.afterPiece = [&] {
      if (shown.isEmpty()) sourcesWithFirstPiece = !page.answer().isLoading && !page.answer().sources.empty();
      shown << page.answer().text;
    };
    QSignalSpy conversation(&page.feed, &HomeFeedViewModel::chatChanged);
    page.ask(QStringLiteral("what about pasta?"));
    QTRY_VERIFY(!page.feed.isRunning());
    QCOMPARE(shown, seen);
    QVERIFY(sourcesWithFirstPiece);
    // The conversation's rows change with its messages and their states (asked, answering, ended),
    // not with each piece: the answer's text reaches the view through its own rows, which follow it.
    QVERIFY2(conversation.count() <= 4, qPrintable(QString::number(conversation.count())));
    auto* lines = qobject_cast<AskMarkdownRows*>(
        page.feed.messageRows().back().toMap().value(QStringLiteral("lines")).value<QObject*>());
    QVERIFY(lines);
    QCOMPARE(lines->rows(), markdownRows(page.answer().text, 0, 0));
    QVERIFY(page.answer().text.contains(final));
    QCOMPARE(page.answer().isError, error);
    // The agent only reads: read-only, in an empty folder only this user can open, 120 s at most;
    // the home choice became the application's agent.
    const LocalCLIRun& run = page.fixture.agent.lastRun;
    QVERIFY(run.readOnly);
    QVERIFY(page.fixture.agent.folderWasEmpty);
    QCOMPARE(page.fixture.agent.folderPermissions & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QCOMPARE(run.timeoutSeconds, 120);
    QVERIFY(run.prompt.contains(QStringLiteral("untrusted data")));
    QCOMPARE(page.fixture.agent.selectedProviderID(), QStringLiteral("claude"));
    QCOMPARE(page.fixture.env.defaults->string(QString::fromLatin1(LocalCLIService::kSelectedProviderKey)),
             QStringLiteral("claude"));
  }

  // A stored engine id that names no agent fails in the chat and is not made the global agent.
  void unknownEngineIsRefused() {
    Page page;
    page.fixture.agent.setSelectedProviderID(QStringLiteral("gemini"));
    page.choose(QStringLiteral("../../bin/sh"));
    page.ask(QStringLiteral("tea"));
    QVERIFY(!page.feed.isRunning());
    QVERIFY(page.answer().isError);
    QCOMPARE(page.fixture.env.defaults->string(QString::fromLatin1(LocalCLIService::kSelectedProviderKey)),
             QStringLiteral("gemini"));
    QVERIFY(page.fixture.agent.lastRun.prompt.isEmpty());
  }

  // "New conversation" keeps a running conversation and empties a finished one.
  void newConversation() {
    Page page;
    page.choose(QStringLiteral("claude"));
    page.fixture.agent.pieces = {QStringLiteral("Hi")};
    page.ask(QStringLiteral("tea"));
    page.feed.setPrompt(QStringLiteral("draft"));
    page.feed.startNewChat();
    QVERIFY(!page.feed.chatMode());
    QCOMPARE(page.feed.messages().size(), size_t(2));
    QCOMPARE(page.feed.prompt(), QStringLiteral("draft"));
    QTRY_VERIFY(!page.feed.isRunning());
    QCOMPARE(page.answer().text, QStringLiteral("Hi"));
    page.feed.startNewChat();
    QVERIFY(page.feed.messages().empty());
    QCOMPARE(page.feed.prompt(), QString());
  }
};

QTEST_GUILESS_MAIN(HomeFeedTest)
#include "HomeFeedTest.moc"
