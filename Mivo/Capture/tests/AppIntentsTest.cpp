// Command-line intents: the reading of command lines, the answers' texts, and real second starts
// handing their request to the running instance (this test) and printing its answer.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "Bookmarks/Bookmark.hpp"
#include "Capture/AppIntents.hpp"
#include "Shell/SingleInstanceGuard.hpp"

using mivo::AppIntentAnswer;
using mivo::AppIntentCommandLine;
using mivo::AppIntentRequest;
using Kind = mivo::AppIntentRequest::Kind;

// Test data columns travel as QVariant, so the optional request has to be a known metatype before
// addColumn and QFETCH can carry it. The macro specialises a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<AppIntentRequest>)

namespace {

// Titles count from 1, so 12 gives "Save 1" to "Save 12" and 0 gives an empty list. The count must
// not be negative: the cast to size_t would turn it into a huge size.
std::vector<mivo::Bookmark> savesTitled(int count) {
  std::vector<mivo::Bookmark> saves(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    saves[static_cast<std::size_t>(i)].title = QStringLiteral("Save %1").arg(i + 1);
    saves[static_cast<std::size_t>(i)].type = QStringLiteral("link");
  }
  return saves;
}

}  // namespace

class AppIntentsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The last two columns tell three outcomes apart: false with none is a start that is no intent,
  // true with a request is a readable intent, and true with none is an intent whose arguments are
  // wrong.
  void commandLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("isIntent");
    QTest::addColumn<std::optional<AppIntentRequest>>("request");
    // Builds the optional itself because a streamed cell has to have exactly the type of its
    // column; a bare AppIntentRequest would not match.
    const auto request = [](Kind kind, QString text, std::optional<QString> note = std::nullopt) {
      return std::optional<AppIntentRequest>(AppIntentRequest{kind, std::move(text), std::move(note)});
    };
    const std::optional<AppIntentRequest> none;
    QTest::newRow("no arguments") << QStringList{} << false << none;
    QTest::newRow("a sign-in callback") << QStringList{"mivo://auth?code=1"} << false << none;
    QTest::newRow("save") << QStringList{"save-url", "https://a.example/x"} << true
                          << request(Kind::saveURL, "https://a.example/x");
    QTest::newRow("save with a note")
        << QStringList{"save-url", "https://a.example", "--note", " read later "} << true
        << request(Kind::saveURL, "https://a.example", " read later ");
    // The option may stand before the URL as well as after it, so the URL is not simply the second
    // argument.
    QTest::newRow("note first") << QStringList{"save-url", "--note", "n", "https://a.example"} << true
                                << request(Kind::saveURL, "https://a.example", "n");
    QTest::newRow("save without a URL") << QStringList{"save-url"} << true << none;
    QTest::newRow("note without text")
        << QStringList{"save-url", "https://a.example", "--note"} << true << none;
    // A repeated option makes the line wrong; neither the first nor the last note wins.
    QTest::newRow("two notes") << QStringList{"save-url", "u", "--note", "a", "--note", "b"} << true << none;
    QTest::newRow("two URLs") << QStringList{"save-url", "https://a.example", "https://b.example"} << true
                              << none;
    QTest::newRow("unknown option") << QStringList{"save-url", "https://a.example", "--title", "t"} << true
                                    << none;
    // Words are joined by one space, so a query of several words needs no quotes in the shell.
    QTest::newRow("search words joined")
        << QStringList{"search", "pasta", "recipes"} << true << request(Kind::search, "pasta recipes");
    // Blanks around a word reach the request untouched, while the row below shows that a text of
    // blanks alone is refused.
    QTest::newRow("search kept as entered")
        << QStringList{"search", " Pasta "} << true << request(Kind::search, " Pasta ");
    QTest::newRow("blank search") << QStringList{"search", "  "} << true << none;
    QTest::newRow("ask") << QStringList{"ask", "what did I save about tea?"} << true
                         << request(Kind::ask, "what did I save about tea?");
    QTest::newRow("ask without a question") << QStringList{"ask"} << true << none;
    QTest::newRow("open") << QStringList{"open"} << true << request(Kind::open, {});
    QTest::newRow("open with an argument") << QStringList{"open", "x"} << true << none;
  }

  void commandLines() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, isIntent);
    QFETCH(std::optional<AppIntentRequest>, request);
    const AppIntentCommandLine read = AppIntentCommandLine::parse(arguments);
    QCOMPARE(read.isIntent, isIntent);
    QVERIFY(read.request == request);
    // An error text is due exactly when the line is an intent without a request. For "save-url"
    // alone isIntent is true and the request is empty, so the right side is false and the error
    // must be filled.
    QCOMPARE(read.error.isEmpty(), !isIntent || request.has_value());
    // A request survives its trip over the socket unchanged.
    if (request) QVERIFY(AppIntentRequest::decode(request->encode()) == request);
  }

  void unreadableRequestsAreRefused() {
    // In order: broken JSON, JSON that is no object, an unknown intent, an empty text, a number as
    // text and a number as note. The last shows that an optional field of the wrong type spoils
    // the request instead of being dropped.
    for (const QByteArray& line :
         {QByteArray("{"), QByteArray("[]"), QByteArray(R"({"intent":"delete","text":"x"})"),
          QByteArray(R"({"intent":"search","text":""})"), QByteArray(R"({"intent":"search","text":3})"),
          QByteArray(R"({"intent":"save-url","text":"u","note":1})")})
      QVERIFY2(!AppIntentRequest::decode(line), line.constData());
  }

  // The headline counts what was found while the list stops at five: 12 saves give "Found 12" and
  // the lines "Save 1" to "Save 5".
  void searchTexts_data() {
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0 << QStringLiteral("No bookmarks found for ' tea '");
    QTest::newRow("one, still plural") << 1 << QStringLiteral("Found 1 bookmarks:\n\u2022 Save 1");
    QTest::newRow("twelve, five listed") << 12
                                         << QStringLiteral(
                                                "Found 12 bookmarks:\n\u2022 Save 1\n\u2022 Save 2\n\u2022 "
                                                "Save 3\n\u2022 Save 4\n\u2022 Save 5");
  }

  void searchTexts() {
    QFETCH(int, found);
    QFETCH(QString, text);
    QCOMPARE(mivo::searchResultText(QStringLiteral(" tea "), savesTitled(found)), text);
  }

  // With no instance running (and none started) the request fails plainly.
  void noRunningInstance() {
    // A fresh folder holds no instance's socket, so the probe finds nobody to hand its request to.
    QTemporaryDir runtime;
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral(MIVO_PROBE_PATH), {QStringLiteral("search"), QStringLiteral("tea")});
    QVERIFY(second.waitForFinished(30000));
    // The 1 comes from the intent handling itself; the probe would exit with 3 if that had
    // returned no status.
    QCOMPARE(second.exitCode(), 1);
    QVERIFY(second.readAllStandardError().contains("Mivo could not be started."));
  }

  // A table of command lines run by real second starts against this process as the primary.
  void secondStartHandsOverAndPrintsTheAnswer() {
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // The guard is given the Mivo folder inside the runtime folder. The probe gets only
    // XDG_RUNTIME_DIR and has to arrive at the same place by itself.
    mivo::SingleInstanceGuard guard(runtime.filePath(QStringLiteral("Mivo")));
    QVERIFY(guard.acquire());
    mivo::InstanceActivationChannel channel(guard.socketPath());
    QVERIFY(channel.listen());
    std::vector<AppIntentRequest> received;
    // Both branches reply at once, also for a line that does not decode, so the waiting second
    // start is not left without an answer. The text "fail" picks the unsuccessful answer.
    channel.setIntentHandler(
        [&received](const QByteArray& line, const std::function<void(QByteArray)>& reply) {
          const auto request = AppIntentRequest::decode(line);
          if (request) received.push_back(*request);
          if (request && request->text == QLatin1String("fail"))
            reply(AppIntentAnswer{false, QStringLiteral("You're not signed in.")}.encode());
          else
            reply(AppIntentAnswer{true, QStringLiteral("Found 2 bookmarks:\n\u2022 a\n\u2022 b")}.encode());
        });

    // The output is compared whole, but err is only a piece to be found in the error stream. An
    // empty request means that nothing may reach the primary.
    struct Case {
      QStringList arguments;
      int exitCode;
      QByteArray out;
      QByteArray err;
      std::optional<AppIntentRequest> request;
    };
    // The final line break is added by the second start: the reply above ends in "b".
    const QByteArray found = QStringLiteral("Found 2 bookmarks:\n\u2022 a\n\u2022 b\n").toUtf8();
    // Exit codes: 0 for a successful answer, 1 for an unsuccessful one, 2 for a line refused
    // before anything is sent, and 3 for the probe's own fallback when no status comes back.
    // "open" parses as an intent in commandLines, yet ends in 3 here.
    const std::vector<Case> cases{
        {{"search", "tea", "cups"}, 0, found, {}, AppIntentRequest{Kind::search, "tea cups", std::nullopt}},
        {{"save-url", "https://a.example", "--note", "n"},
         0,
         found,
         {},
         AppIntentRequest{Kind::saveURL, "https://a.example", "n"}},
        {{"ask", "fail"},
         1,
         {},
         "You're not signed in.\n",
         AppIntentRequest{Kind::ask, "fail", std::nullopt}},
        {{"search"}, 2, {}, "search needs a query.", std::nullopt},
        {{"save-url", "--note"}, 2, {}, "Usage: Mivo save-url URL [--note NOTE]", std::nullopt},
        {{"ask", QString(9000, u'x')}, 2, {}, "The request is too long.", std::nullopt},
        // Not an intent: left to the application's plain start.
        {{"open"}, 3, {}, {}, std::nullopt},
        {{"--ui-preview-signin"}, 3, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
      received.clear();
      QProcess second;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
      second.setProcessEnvironment(environment);
      second.start(QStringLiteral(MIVO_PROBE_PATH), c.arguments);
      // A probe that cannot be launched fails here; the wait below would take it for one that has
      // finished.
      QVERIFY(second.waitForStarted(10000));
      // The primary answers from this event loop while the second start waits.
      QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
      const QString name = c.arguments.join(QLatin1Char(' '));
      // Checked before the exit code, which means nothing after a crash.
      QVERIFY2(second.exitStatus() == QProcess::NormalExit, qPrintable(name));
      QCOMPARE(second.exitCode(), c.exitCode);
      QCOMPARE(second.readAllStandardOutput(), c.out);
      const QByteArray err = second.readAllStandardError();
      QVERIFY2(err.contains(c.err), qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(err)));
      // Exactly one request per handed-over line, so a request sent twice fails as well as a lost
      // one.
      QCOMPARE(received.size(), c.request ? 1u : 0u);
      if (c.request) QVERIFY(received.front() == *c.request);
    }
  }
};

QTEST_GUILESS_MAIN(AppIntentsTest)
#include "AppIntentsTest.moc"
