// The Ask chat's view model against a real mivo-zuvaduv whose Ask talks to a stub
// chat-completions endpoint: send, continue the session, list and reopen sessions, a new chat
// while a reply is on its way (the late reply is dropped), a failed answer, the hand-over of a
// question; and the local engines with a fake on-device model and a fake command-line agent.
#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Ask/AskChatViewModel.hpp"
#include "Ask/AskMarkdownRows.hpp"
#include "Ask/LocalEngines.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;
using mivo::testing::ServerProcess;

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// A chat-completions endpoint answering every question with one answer (or failing while
// `failing` is set), and the memory write-back with an empty list.
struct StubModel {
  bool failing = false;
  FakeHttpServer server{[this](const RecordedRequest& request) -> ScriptedAnswer {
    const bool writeBack = request.body.contains("You extract durable");
    if (failing && !writeBack) return {500, "{\"error\":\"down\"}"};
    const std::string content =
        writeBack ? "[]" : "{\"answer\":\"The **tomato soup** save is the one you want.\"}";
    const nlohmann::json body{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
                              {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}}}};
    return {200, QByteArray::fromStdString(body.dump())};
  }};
};

class FakeOnDevice : public OnDeviceModel {
 public:
  bool ready = true;
  QString final = QStringLiteral("Final answer");
  QString prompt;
  const QStringList partials{QStringLiteral("Par"), QStringLiteral("Partial")};
  QStringList seen;  // the last message's text after each partial
  AskChatViewModel* chat = nullptr;
  bool isReady() const override { return ready; }
  std::optional<QString> unavailableReason() const override { return std::nullopt; }
  QCoro::Task<QString> answer(QString text, std::function<void(const QString&)> partial,
                              std::stop_token) override {
    prompt = text;
    for (const QString& piece : partials) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(5));
      partial(piece);
      seen << chat->messages()->messages().back().text;
    }
    co_return final;
  }
};

class FakeAgent : public LocalCLIService {
 public:
  using LocalCLIService::LocalCLIService;
  QStringList pieces;
  bool failAtEnd = false;
  QStringList seen;
  QString workingDirectory;
  QFile::Permissions permissions;
  bool emptyFolder = false, readOnly = false;
  AskChatViewModel* chat = nullptr;
  std::optional<LocalCLIStatus> status(const QString& id) const override {
    return LocalCLIStatus{id, id == QLatin1String("claude"), {}};
  }
  void refresh() override {}
  QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) override {
    workingDirectory = run.workingDirectory;
    permissions = QFileInfo(run.workingDirectory).permissions();
    emptyFolder = QDir(run.workingDirectory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    readOnly = run.readOnly;
    for (const QString& p : pieces) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(5));
      piece(p);
      seen << chat->messages()->messages().back().text;
    }
    if (failAtEnd)
      throw LocalCLIError(LocalCLIError::Case::nonZeroExit, QStringLiteral("  agent crashed \n"));
  }
};

struct Fixture {
  explicit Fixture(ServerProcess& server, bool cloud)
      : Fixture(server.baseURL(), server.fingerprint(), cloud) {}
  Fixture(const QString& baseURL, std::optional<QString> fingerprint, bool cloud) {
    env.useSelfHost(baseURL, std::move(fingerprint), kToken);
    services = std::make_unique<AskServices>(
        AskServices::Context{bookmarks.asks(), bookmarks.searches(), bookmarks.list(), *env.defaults,
                             env.context(), agent, onDevice, [cloud] { return !cloud; }});
    chat.setServices(services.get());
    onDevice.chat = &chat;
    agent.chat = &chat;
  }
  Environment env;
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  BookmarkService bookmarks{{*env.client, cache, nullptr, nullptr, nullptr}};
  FakeAgent agent{*env.defaults};
  FakeOnDevice onDevice;
  std::unique_ptr<AskServices> services;
  mutable AskChatViewModel chat;

  const AskChatMessage& last() const { return chat.messages()->messages().back(); }
  int count() const { return chat.messages()->rowCount(); }
};

bool idle(const AskChatViewModel& chat) { return !chat.isThinking(); }

}  // namespace

class AskChatTest : public QObject {
  Q_OBJECT

  StubModel model_;
  std::unique_ptr<ServerProcess> server_;

 private slots:
  void initTestCase() {
    server_ = std::make_unique<ServerProcess>(kToken);
    server_->extraArguments = {QStringLiteral("--ai-endpoint"),
                               model_.server.baseURL().replace(QLatin1String("/v2"), "/v1")};
    QVERIFY2(server_->start(), qPrintable(server_->output()));
  }

  // The history sheet with no conversation to list says why: the failed fetch's words, and
  // "No chat history" once a fetch answers with none; a failed fetch after one that listed
  // conversations shows them again.
  void chatHistorySaysWhyItIsEmpty() {
    int status = 503;
    QByteArray sessions = R"({"sessions":[]})";
    FakeHttpServer stub([&](const RecordedRequest&) {
      return ScriptedAnswer{status, status == 200 ? sessions : QByteArray(R"({"error":"busy"})")};
    });
    Fixture f(stub.baseURL(), std::nullopt, false);
    const auto fetch = [&f] {
      f.chat.showChatHistory();
      QTRY_VERIFY_WITH_TIMEOUT(!f.chat.isLoadingSessions(), 10000);
    };
    fetch();
    QVERIFY(f.chat.sessionsUnavailable());
    QCOMPARE(f.chat.sessionsEmptyTitle(), QStringLiteral("Conversations are unavailable"));
    QCOMPARE(f.chat.sessionsEmptyMessage(), QStringLiteral("Mivo couldn\u2019t load your conversations. The "
                                                           "Mivo server is busy. Try again in a moment."));
    QCOMPARE(f.chat.sessionsEmptySymbol(), QStringLiteral("exclamationmark.triangle"));

    status = 200;
    fetch();
    QVERIFY(!f.chat.sessionsUnavailable());
    QCOMPARE(f.chat.sessionsEmptyTitle(), QStringLiteral("No chat history"));
    QCOMPARE(f.chat.sessionsEmptyMessage(), QStringLiteral("Your conversations will appear here."));

    sessions = R"({"sessions":[{"id":"s1","title":"Soup","updatedAt":"2026-01-01T00:00:00.000Z"}]})";
    fetch();
    QCOMPARE(f.chat.sessions().size(), 1u);
    status = 503;
    fetch();
    QCOMPARE(f.chat.sessions().size(), 1u);
    QVERIFY(!f.chat.sessionsUnavailable());
  }

  void backendConversationAndSessions() {
    Fixture f(*server_, true);
    await(f.bookmarks.createBookmark(QStringLiteral("https://example.com/tomato-soup")));

    // Refused: nothing but white space, and a second question while one is pending.
    f.chat.setQuestion(QStringLiteral("  \n "));
    f.chat.send();
    QCOMPARE(f.count(), 0);
    QCOMPARE(f.chat.question(), QStringLiteral("  \n "));

    QSignalSpy focus(&f.chat, &AskChatViewModel::inputFocusCleared);
    f.chat.setQuestion(QStringLiteral("  Which soup did I save?  "));
    f.chat.send();
    QCOMPARE(f.count(), 2);
    QCOMPARE(f.chat.messages()->messages().front().text, QStringLiteral("Which soup did I save?"));
    QVERIFY(f.chat.isThinking() && f.last().isLoading);
    QVERIFY(f.chat.question().isEmpty());
    QCOMPARE(focus.count(), 1);
    QCOMPARE(f.chat.loadingText(), QStringLiteral("Mivo is searching your universe..."));
    QCOMPARE(f.chat.placeholder(), QStringLiteral("Ask a follow-up\u2026"));
    f.chat.send(QStringLiteral("Another?"));
    QCOMPARE(f.count(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
    QVERIFY2(!f.last().isError, qPrintable(f.last().text));
    QCOMPARE(f.last().text, QStringLiteral("The **tomato soup** save is the one you want."));
    QVERIFY(f.chat.sessionId());
    const QString session = *f.chat.sessionId();

    // A follow-up continues the same session.
    f.chat.send(QStringLiteral("And the bread?"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
    QCOMPARE(f.count(), 4);
    QCOMPARE(f.chat.sessionId(), std::optional<QString>(session));

    // The history sheet lists it; reopening it brings its four messages back.
    f.chat.showChatHistory();
    QVERIFY(f.chat.showSessionPicker() && f.chat.isLoadingSessions());
    QTRY_VERIFY_WITH_TIMEOUT(!f.chat.isLoadingSessions(), 10000);
    const auto& sessions = f.chat.sessions();
    const auto at =
        std::find_if(sessions.begin(), sessions.end(), [&](const ChatSession& s) { return s.id == session; });
    QVERIFY(at != sessions.end());
    f.chat.newChat();
    QCOMPARE(f.count(), 0);
    QVERIFY(!f.chat.sessionId());
    f.chat.selectSession(int(at - sessions.begin()));
    QVERIFY(f.chat.isThinking());
    QCOMPARE(f.chat.sessionId(), std::optional<QString>(session));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 10000);
    QCOMPARE(f.count(), 4);
    QCOMPARE(f.chat.messages()->messages()[0].role, AskChatMessage::Role::user);
    QCOMPARE(f.chat.messages()->messages()[1].role, AskChatMessage::Role::mivo);
    QVERIFY(f.chat.messages()->messages()[1].sourceBookmarks.empty());
  }

  // The canvas arranger's questions are the application's own: never in the user's history.
  void internalQuestionsStayOutOfTheHistory() {
    Fixture f(*server_, true);
    const AskWithSourcesResult internal =
        await(f.bookmarks.asks().askInternally(QStringLiteral("Arrange these cards")));
    const AskMivoV2Response asked = await(f.bookmarks.ask(QStringLiteral("Which soup did I save?")));
    QVERIFY(internal.sessionId && asked.sessionId);
    QStringList listed;
    for (const ChatSession& session : await(f.bookmarks.fetchChatSessions())) listed << session.id;
    QVERIFY(listed.contains(*asked.sessionId));
    QVERIFY(!listed.contains(*internal.sessionId));
  }

  void newChatDropsTheLateReply() {
    Fixture f(*server_, true);
    f.chat.send(QStringLiteral("Which soup did I save?"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
    const QString first = *f.chat.sessionId();

    f.chat.send(QStringLiteral("Tell me more"));
    f.chat.newChat();  // the reply is still on its way
    QCOMPARE(f.count(), 0);
    QVERIFY(f.chat.isThinking());  // the composer waits until the old request ends
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
    QCOMPARE(f.count(), 0);
    QVERIFY(!f.chat.sessionId());
    QVERIFY(f.chat.shownResourceIds().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(f.chat.welcomeAppeared(), 10000);

    // The next question starts a session of its own.
    f.chat.send(QStringLiteral("Fresh question"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
    QVERIFY(f.chat.sessionId() && *f.chat.sessionId() != first);
  }

  void failedAnswerAndHandOver() {
    Fixture f(*server_, true);
    model_.failing = true;
    f.chat.send(QStringLiteral("Which soup did I save?"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
    model_.failing = false;
    QVERIFY(f.last().isError && !f.last().isLoading);
    QVERIFY(!f.last().text.isEmpty());

    // A handed-over question shows at once and goes 0.3 s later; an empty one is not taken.
    QVERIFY(!f.chat.takePrefill(QString()));
    QVERIFY(f.chat.takePrefill(QStringLiteral(" Soup? ")));
    QCOMPARE(f.chat.question(), QStringLiteral(" Soup? "));
    QCOMPARE(f.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), 4, 30000);
    QCOMPARE(f.chat.messages()->messages()[2].text, QStringLiteral("Soup?"));
    // The failed answer takes no part in the history of the next question.
    const ChatHistory history = buildChatHistory(f.chat.messages()->messages());
    QCOMPARE(history.size(), 1);
    QCOMPARE(history[0].value("role"), QStringLiteral("user"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
  }

  void chipTaps() {
    Fixture f(*server_, true);
    std::vector<ResourceCard> all;
    all.reserve(12);
    for (int i = 0; i < 12; ++i) {
      all.push_back({QStringLiteral("r%1").arg(i), QStringLiteral("Film %1").arg(i),
                     QString::number(i < 9 ? 1980 + i : 1995 + i), QStringLiteral("Movie"), std::nullopt, 1,
                     std::nullopt});
    }
    auto chip = [](const char* label, QStringList keywords) {
      return ChipData{QUuid::createUuid(), QString::fromLatin1(label), std::move(keywords)};
    };
    QStringList eighties;
    for (int y = 1980; y <= 1989; ++y) eighties << QString::number(y);
    f.chat.appendAssistantMessage(QStringLiteral("Films"), all, all,
                                  {chip("From the 80s", eighties), chip("Show all", {"x"}),
                                   chip("Nothing here?", {"zzz"}), chip("2000s", {"zzz"})});
    QCOMPARE(f.last().resources.size(), size_t(8));
    QCOMPARE(f.last().allResources.size(), size_t(12));

    // A keyword chip refines locally: the label as a question, then the picks and new chips.
    f.chat.handleChipTap(0, 0);
    QCOMPARE(f.count(), 3);
    QCOMPARE(f.chat.messages()->messages()[1].text, QStringLiteral("From the 80s"));
    QCOMPARE(f.last().text, QStringLiteral("Here are your from the 80s picks:"));
    QCOMPARE(f.last().allResources.size(), size_t(12));
    QCOMPARE(f.last().resources.size(), size_t(8));
    QVERIFY(!f.chat.isThinking() && !f.chat.sessionId());
    QCOMPARE(f.last().chips.back().label, QStringLiteral("Show all"));
    // "Show all" with keywords shows the whole list; one without keywords is asked as a question.
    f.chat.handleChipTap(0, 1);
    QCOMPARE(f.last().text, QStringLiteral("Here's everything:"));
    QVERIFY(f.last().chips.empty());
    // A decade word selects by year when the keywords match nothing.
    f.chat.handleChipTap(0, 3);
    QCOMPARE(f.last().text, QStringLiteral("Here are your 2000s picks:"));
    QCOMPARE(f.last().allResources.size(), size_t(12));
    QCOMPARE(f.last().resources.size(), size_t(3));
    // Nothing selected: the label goes to the backend.
    const int before = f.count();
    f.chat.handleChipTap(0, 2);
    QCOMPARE(f.count(), before + 2);
    QVERIFY(f.chat.isThinking());
    f.chat.handleChipTap(0, 0);  // ignored while an answer is pending
    QCOMPARE(f.count(), before + 2);
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 30000);
    QCOMPARE(f.chat.messages()->messages()[size_t(before)].text, QStringLiteral("Nothing here?"));
  }

  void onDeviceModel() {
    Fixture f(*server_, false);  // self-host: "mivo" is answered on the device
    Bookmark soup;
    soup.firestoreId = QStringLiteral("soup-1");
    soup.userId = QString::fromLatin1(kSelfHostedAccountID);
    soup.type = QStringLiteral("link");
    soup.title = QStringLiteral("Tomato soup");
    soup.originalUrl = QStringLiteral("https://example.com/tomato-soup");
    await(f.cache.upsertBookmark<Bookmark>(soup, QString::fromLatin1(kSelfHostedAccountID)));
    f.chat.send(QStringLiteral("tomato"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 10000);
    QCOMPARE(f.onDevice.seen, QStringList({"Par", "Partial"}));
    QCOMPARE(f.last().text, QStringLiteral("Final answer"));
    QVERIFY2(f.onDevice.prompt.contains(
                 QStringLiteral("USER QUESTION\ntomato\n\nSAVED ITEMS\nSave 1: Tomato soup\n")),
             qPrintable(f.onDevice.prompt));
    QCOMPARE(f.last().sourceBookmarks.size(), size_t(1));
    QCOMPARE(f.last().sourceBookmarks[0].id, QStringLiteral("soup-1"));
    QVERIFY(!f.chat.sessionId());
    QCOMPARE(f.services->selectedAgentID(), QStringLiteral("mivo"));  // the setting stays

    f.onDevice.final.clear();
    f.chat.send(QStringLiteral("again"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 10000);
    QCOMPARE(f.last().text, QStringLiteral("No response from the on-device model."));

    f.onDevice.ready = false;
    f.chat.send(QStringLiteral("once more"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 10000);
    QVERIFY(f.last().isError);
    QCOMPARE(f.last().text,
             QStringLiteral("The on-device model is not ready. Download it in Settings \u2192 AI & CLI."));
  }

  void commandLineAgent() {
    Fixture f(*server_, true);
    QVERIFY(!f.services->chooseAgent(QStringLiteral("rm -rf")));
    QVERIFY(!f.env.defaults->string(QStringLiteral("homeComposer.selectedAgentID.v2")));
    QVERIFY(f.services->chooseAgent(QStringLiteral("claude")));
    QCOMPARE(f.agent.selectedProviderID(), QStringLiteral("claude"));

    f.agent.pieces = {QStringLiteral("Hello"), QStringLiteral(" world")};
    // The view is handed each piece through the answer's rows, never the answer so far.
    AskMessagesModel& model = *f.chat.messages();
    const int textRole = model.roleNames().key("text");
    QStringList viewTexts;
    AskMarkdownRows* rows = nullptr;  // taken as a view takes them, when the answer's row comes
    QObject watching;
    connect(&model, &QAbstractItemModel::rowsInserted, &watching, [&](const QModelIndex&, int first) {
      if (first == 1)
        rows = qobject_cast<AskMarkdownRows*>(
            model.data(model.index(1), model.roleNames().key("lines")).value<QObject*>());
    });
    connect(&model, &QAbstractItemModel::dataChanged, &watching, [&](const QModelIndex& at) {
      if (at.row() == 1) viewTexts << model.data(at, textRole).toString();
    });
    f.chat.send(QStringLiteral("hi"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 10000);
    QVERIFY(!viewTexts.isEmpty());
    for (const QString& text : viewTexts) QVERIFY2(text.isEmpty(), qPrintable(text));
    QVERIFY(rows);
    QCOMPARE(rows->rows(), markdownRows(QStringLiteral("Hello world"), 0, 0));
    // The first piece shows at once; one that follows within the publishing interval is shown
    // with the next update or when the stream ends.
    QCOMPARE(f.agent.seen.first(), QStringLiteral("Hello"));
    QCOMPARE(f.last().text, QStringLiteral("Hello world"));
    // Read-only, in a fresh, empty, owner-only folder that is gone afterwards.
    QVERIFY(f.agent.readOnly && f.agent.emptyFolder);
    QVERIFY(f.agent.workingDirectory != QDir::currentPath());
    QCOMPARE(f.agent.permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(!QFileInfo::exists(f.agent.workingDirectory));

    f.agent.pieces = {QStringLiteral("  \n")};
    f.chat.send(QStringLiteral("blank"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 10000);
    QCOMPARE(f.last().text, QStringLiteral("No response from Claude Code."));

    f.agent.pieces = {QStringLiteral("Partial")};
    f.agent.failAtEnd = true;
    f.chat.send(QStringLiteral("fail"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(f.chat), 10000);
    QVERIFY(f.last().isError);
    QCOMPARE(f.last().text, QStringLiteral("agent crashed"));
  }
};

QTEST_MAIN(AskChatTest)
#include "AskChatTest.moc"
