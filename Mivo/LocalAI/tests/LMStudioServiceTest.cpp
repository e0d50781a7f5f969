// The LM Studio client against a stub OpenAI-compatible server: addresses (plain http only to
// loopback), the model choice, plain chat and its errors, streamed answers read from
// server-sent events (as a table of lines too), a stopped stream, calls ended by the service's end,
// the size caps and tool calls with their retry.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Data/ServiceLifetime.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Takes a QJsonValue, not a string, so that errors() can put null where the text belongs. The
// result is the smallest completion the tests need: one choice holding one message with its
// content.
QByteArray chatAnswer(const QJsonValue& content) {
  return QJsonDocument(QJsonObject{{"choices",
                                    QJsonArray{QJsonObject{{"message", QJsonObject{{"content", content}}}}}}})
      .toJson(QJsonDocument::Compact);
}

// The task is moved in, so each one can be awaited once. What the task throws has to come out of
// this call, because errorOf reads the error from it.
template <class T>
T awaitTask(QCoro::Task<T> task) {
  return mivo::testing::await(std::move(task));
}

// Turns the outcome of a call into one string that QCOMPARE can check. A normal return gives "no
// error", so a call that wrongly succeeds shows up as a mismatch and not as a silent pass.
QString errorOf(const std::function<void()>& call) {
  try {
    // Only the exception matters here; tests that need the returned value await the task outside
    // this helper.
    call();
  } catch (const LMStudioError& error) {
    return error.errorDescription();
  } catch (const std::exception& error) {
    // The prefix keeps other exceptions apart from the client's own errors: a cancelled stream
    // reads "other: The operation was cancelled.", while an LMStudioError gives its bare
    // description.
    return QStringLiteral("other: ") + QString::fromUtf8(error.what());
  }
  return QStringLiteral("no error");
}

// A stub server with settings that already point at it. A service built on *defaults needs at most
// a model name on top. The Stub has to outlive that service, which works on its settings and talks
// to its server.
struct Stub {
  explicit Stub(std::function<ScriptedAnswer(const RecordedRequest&)> handler) : server(std::move(handler)) {
    defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    // Written in the constructor body because the address exists only once the server member has
    // been built.
    defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey), base());
  }
  QString base() const { return server.baseURL().replace(QLatin1String("/v2"), QLatin1String("/v1")); }
  // Declared before defaults, so it is destroyed after them and the directory of settings.ini
  // outlasts the object that uses it.
  QTemporaryDir dir;
  FakeHttpServer server;
  std::unique_ptr<UserDefaults> defaults;
};

// Lists two models so that a test can tell that the first one was chosen and not merely the only
// one.
ScriptedAnswer models(const RecordedRequest&) {
  return {200, "{\"data\":[{\"id\":\"first\"},{\"id\":\"second\"}]}"};
}

}  // namespace

// Qt Test runs each private slot as a test of its own and calls a slot ending in _data first to
// get the rows. Every test builds its own servers and settings, so the order of the tests does not
// matter.
class LMStudioServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void addresses_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("valid");
    // A null string stands for a setting that was never written; the service must then fall back
    // to an address of its own that is valid.
    QTest::newRow("unset") << QString() << true;
    QTest::newRow("loopback") << "http://127.0.0.1:1234/v1" << true;
    QTest::newRow("localhost capitals scheme") << "HTTP://localhost:1234/v1/" << true;
    QTest::newRow("v6 loopback") << "http://[::1]:1234/v1" << true;
    // With https the host is free; the loopback rule applies to plain http alone, as the two rows
    // after this one show.
    QTest::newRow("https anywhere") << "https://models.example/v1" << true;
    QTest::newRow("plain http to the LAN") << "http://192.168.1.5:1234/v1" << false;
    QTest::newRow("plain http to a name") << "http://models.example/v1" << false;
    // Without a scheme the address is refused even though its host is loopback.
    QTest::newRow("no scheme") << "127.0.0.1:1234/v1" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/v1" << false;
  }
  void addresses() {
    QFETCH(QString, setting);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.ini")));
    // Only the null row skips the write, which leaves the key absent and not present with an empty
    // value.
    if (!setting.isNull()) defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey), setting);
    LMStudioService service(defaults);
    // errorOf gives "no error" exactly when baseURL() returns, so the comparison yields a bool to
    // hold against the row's column.
    QCOMPARE(errorOf([&] { service.baseURL(); }) == QLatin1String("no error"), valid);
    // baseURL() has a single message for all refused addresses; the reason in detail comes from
    // lmStudioAddressRefusal, tested below.
    if (!valid)
      QCOMPARE(errorOf([&] { service.baseURL(); }),
               QStringLiteral("The LM Studio server address is invalid."));
  }

  // The settings say why an address is refused before anything is sent.
  void refusalsSayWhy_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("refusal");
    // The texts are compared word for word, so a change of wording in the client has to be made
    // here too.
    const QString offMachine = QStringLiteral(
        "Plain http reaches LM Studio only on this computer (127.0.0.1 or localhost). Use an https "
        "address for a server on another machine.");
    const QString notWeb = QStringLiteral(
        "The LM Studio server address must start with https:// (or http:// for this computer).");
    QTest::newRow("loopback") << "http://127.0.0.1:1234/v1" << QString();
    // Blanks around the address are ignored, so a pasted address with stray spaces is still
    // accepted.
    QTest::newRow("localhost, blanks around") << "  http://localhost:1234/v1 " << QString();
    QTest::newRow("https anywhere") << "https://models.example/v1" << QString();
    QTest::newRow("plain http to the LAN") << "http://192.168.1.5:1234/v1" << offMachine;
    QTest::newRow("plain http to a name") << "http://models.example/v1" << offMachine;
    // The host has to match as a whole. A check of the beginning alone would let this name pass as
    // the local computer and send plain http to another machine.
    QTest::newRow("a name that starts like localhost") << "http://localhost.example/v1" << offMachine;
    QTest::newRow("no scheme") << "127.0.0.1:1234/v1" << notWeb;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/v1" << notWeb;
    // The scheme is right but the host between the slashes is empty, so neither of the two
    // specific reasons fits and the general message is given.
    QTest::newRow("no host") << "http:///v1" << QStringLiteral("The LM Studio server address is invalid.");
  }
  void refusalsSayWhy() {
    QFETCH(QString, address);
    QFETCH(QString, refusal);
    // An accepted address returns no value, which value_or turns into the null string the accepted
    // rows expect.
    QCOMPARE(lmStudioAddressRefusal(address).value_or(QString()), refusal);
  }

  void chatSendsTheFirstModelAndNoKey() {
    // With no model configured the client asks for the model list before it chats, so the handler
    // has to answer both routes.
    Stub stub([](const RecordedRequest& r) {
      if (r.target.endsWith("/models")) return models(r);
      return ScriptedAnswer{200, chatAnswer(QStringLiteral(" hi "))};
    });
    // A slash at the end of the setting must not double up: the targets checked below are
    // /v1/models and /v1/chat/completions, not /v1//models.
    stub.defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey), stub.base() + QStringLiteral("/"));
    LMStudioService service(*stub.defaults);
    // The blanks around "hi" come back as they were sent; plain chat does not trim the answer.
    QCOMPARE(awaitTask(service.chat({{"system", "S"}, {"user", "U"}}, 0.7, 10)), QStringLiteral(" hi "));
    // One request for the model list and one for the chat.
    QCOMPARE(stub.server.requests.size(), 2);
    QCOMPARE(stub.server.requests[0].target, QByteArray("/v1/models"));
    const RecordedRequest& sent = stub.server.requests[1];
    QCOMPARE(sent.target, QByteArray("/v1/chat/completions"));
    QVERIFY(!sent.hasHeader("Authorization"));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    QCOMPARE(body.value("model").toString(), QStringLiteral("first"));
    QCOMPARE(body.value("temperature").toDouble(), 0.7);
    // The default is true, so a body without the "stream" key fails here as well as one that says
    // true.
    QCOMPARE(body.value("stream").toBool(true), false);
    QCOMPARE(body.value("messages").toArray().size(), 2);

    // A configured model is sent trimmed without asking the server.
    stub.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("  mine\n"));
    // The same service instance is used again, so this also shows that the model setting is read
    // for each call and not once at construction.
    awaitTask(service.chat({{"user", "U"}}, 0.2, 10));
    // Two earlier requests plus one: a configured model saves the question about the model list.
    QCOMPARE(stub.server.requests.size(), 3);
    QCOMPARE(QJsonDocument::fromJson(stub.server.requests[2].body).object().value("model").toString(),
             QStringLiteral("mine"));
  }

  void errors() {
    // One server answer and the message it must lead to.
    struct Case {
      ScriptedAnswer answer;
      QString expected;
    };
    // A failed status passes on the server's text, or names the status when the body is empty. A
    // 200 whose body lacks a text answer gives the one "unexpected" message, whether content is
    // null, choices is empty or the body is not JSON.
    const QList<Case> cases = {
        {{404, "no such route", "text/plain"}, QStringLiteral("no such route")},
        {{500, ""}, QStringLiteral("LM Studio returned HTTP 500.")},
        {{200, chatAnswer(QJsonValue::Null)},
         QStringLiteral("LM Studio returned an unexpected streaming response.")},
        {{200, "{\"choices\":[]}"}, QStringLiteral("LM Studio returned an unexpected streaming response.")},
        {{200, "not json"}, QStringLiteral("LM Studio returned an unexpected streaming response.")},
    };
    for (const Case& c : cases) {
      Stub stub([&](const RecordedRequest&) { return c.answer; });
      // A configured model keeps the client from asking for the model list first, so the scripted
      // answer goes to the chat request itself.
      stub.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
      LMStudioService service(*stub.defaults);
      QCOMPARE(errorOf([&] { awaitTask(service.chat({{"user", "U"}}, 0.2, 10)); }), c.expected);
    }
    // Model lists: no "data" is unreachable, an empty one is no models.
    Stub empty([](const RecordedRequest&) { return ScriptedAnswer{200, "{}"}; });
    // The body {} is valid JSON without "data", so whatever answered is not taken for an LM Studio
    // server and the message is the same as for an unreachable one.
    LMStudioService noData(*empty.defaults);
    QCOMPARE(errorOf([&] { awaitTask(noData.listModels()); }),
             QStringLiteral("LM Studio is not reachable. Start its local server on port 1234."));
    Stub none([](const RecordedRequest&) { return ScriptedAnswer{200, "{\"data\":[]}"}; });
    LMStudioService noModels(*none.defaults);
    // An empty list is a normal result for listModels; it becomes an error only in resolveModel,
    // which has to name a model.
    QVERIFY(awaitTask(noModels.listModels()).empty());
    QCOMPARE(errorOf([&] { awaitTask(noModels.resolveModel()); }),
             QStringLiteral("LM Studio did not report an available model. Load a model and try again."));
    // Nothing listening.
    const ClosedPort nothingListening;
    const quint16 port = nothingListening.port();
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.ini")));
    defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey),
                       QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    LMStudioService closed(defaults);
    // A refused connection ends in the same message as above. Its port 1234 is fixed text and does
    // not follow the configured address.
    QCOMPARE(errorOf([&] { awaitTask(closed.chat({{"user", "U"}}, 0.2, 5)); }),
             QStringLiteral("LM Studio is not reachable. Start its local server on port 1234."));
  }

  // Each row is one line of a stream with the pieces of text it must yield, whether it ends the
  // stream, and whether it must be rejected.
  void streamLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("fails");
    QTest::newRow("content") << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}")
                             << QStringList{"Hel"} << false << false;
    // The blank after "data:" is optional, and the next row shows that more blanks before the
    // marker or after it are ignored.
    QTest::newRow("done tight") << QByteArray("data:[DONE]") << QStringList{} << true << false;
    QTest::newRow("done spaced") << QByteArray("data:  [DONE] \t") << QStringList{} << true << false;
    // The field name counts only in lower case and at the very start of the line. Anything else is
    // skipped without an error, so this line does not end the stream although it carries the
    // marker.
    QTest::newRow("capital data skipped") << QByteArray("DATA: [DONE]") << QStringList{} << false << false;
    QTest::newRow("leading space skipped") << QByteArray(" data: [DONE]") << QStringList{} << false << false;
    QTest::newRow("comment") << QByteArray(": keep-alive") << QStringList{} << false << false;
    // A delta with reasoning alone is valid but yields nothing, so the reasoning does not get into
    // the answer.
    QTest::newRow("reasoning only") << QByteArray(
                                           "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"x\"}}]}")
                                    << QStringList{} << false << false;
    // Empty content is dropped, so the callback is not called with an empty piece.
    QTest::newRow("empty content") << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"\"}}]}")
                                   << QStringList{} << false << false;
    // An empty "choices" array is accepted and yields nothing, while the last row, where the key
    // is missing altogether, is rejected.
    QTest::newRow("no choices entries")
        << QByteArray("data: {\"choices\":[]}") << QStringList{} << false << false;
    // Each choice adds its own piece, in the order of the array.
    QTest::newRow("two choices")
        << QByteArray("data: {\"choices\":[{\"delta\":{\"content\":\"a\"}},{\"delta\":{\"content\":\"b\"}}]}")
        << QStringList{"a", "b"} << false << false;
    QTest::newRow("not json") << QByteArray("data: nope") << QStringList{} << false << true;
    QTest::newRow("no choices") << QByteArray("data: {\"id\":1}") << QStringList{} << false << true;
  }
  void streamLines() {
    QFETCH(QByteArray, line);
    QFETCH(QStringList, contents);
    QFETCH(bool, done);
    QFETCH(bool, fails);
    try {
      const LMStudioStreamLine parsed = parseLMStudioStreamLine(line);
      // Reached only if parsing did not throw, so a row that should fail but parses is caught
      // here.
      QVERIFY(!fails);
      // Copied into a QStringList so that both sides of the comparison have the same type and a
      // mismatch is printed readably.
      QCOMPARE(QStringList(parsed.contents.begin(), parsed.contents.end()), contents);
      QCOMPARE(parsed.done, done);
    } catch (const LMStudioError& error) {
      QVERIFY(fails);
      // The kind of error is checked, not just that one was thrown.
      QCOMPARE(error.errorCase(), LMStudioError::Case::invalidResponse);
    }
  }

  void streamsPiecesAndEnds() {
    // The lines end in \r\n, \n and a lone \r in turn, and all three must split. The blank line
    // and the comment yield nothing, and the piece after [DONE] must not be handed on.
    const QByteArray events =
        "data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\r\n\r\n"
        ": comment\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\r"
        "data: [DONE]\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"never\"}}]}\n";
    Stub stub([&](const RecordedRequest&) { return ScriptedAnswer{200, events, "text/event-stream"}; });
    stub.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService service(*stub.defaults);
    QStringList pieces;
    awaitTask(service.streamChat({{"user", "U"}}, [&](const QString& p) { pieces << p; }));
    QCOMPARE(pieces, (QStringList{"Hel", "lo"}));
    // The model is configured, so the first recorded request is the stream itself.
    const RecordedRequest& sent = stub.server.requests.front();
    QCOMPARE(sent.header("Accept"), QByteArray("text/event-stream"));
    // The call names no temperature; 0.25 is the value streamChat sends by itself.
    QCOMPARE(QJsonDocument::fromJson(sent.body).object().value("temperature").toDouble(), 0.25);
    QCOMPARE(QJsonDocument::fromJson(sent.body).object().value("stream").toBool(), true);

    // A rejected stream joins its body's lines; a bad event ends it after what came before.
    Stub rejected(
        [](const RecordedRequest&) { return ScriptedAnswer{400, "first\nsecond\n", "text/plain"}; });
    rejected.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService rejecting(*rejected.defaults);
    // The body "first\nsecond\n" is read line by line and joined without a separator, hence
    // "firstsecond".
    QCOMPARE(errorOf([&] { awaitTask(rejecting.streamChat({{"user", "U"}}, [](const QString&) {})); }),
             QStringLiteral("firstsecond"));
    Stub broken([](const RecordedRequest&) {
      return ScriptedAnswer{200, "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\ndata: nope\n",
                            "text/event-stream"};
    });
    broken.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService breaking(*broken.defaults);
    // The list still holds the pieces of the first stream and would spoil the comparison below.
    pieces.clear();
    QCOMPARE(errorOf([&] {
               awaitTask(breaking.streamChat({{"user", "U"}}, [&](const QString& p) { pieces << p; }));
             }),
             QStringLiteral("LM Studio returned an unexpected streaming response."));
    // The piece before the bad line had already been handed on; the error does not take it back.
    QCOMPARE(pieces, QStringList{"A"});
  }

  // A stream that never ends by itself: the stop aborts the request, ends the call with
  // Cancelled at once and closes the connection; no later piece is handed on.
  void aStoppedStreamIsAbortedAtOnce() {
    // A raw socket server is used because the answer has to stay open, with chunks written at
    // moments the test chooses.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> held;
    bool closed = false;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
      held = server.nextPendingConnection();
      QObject::connect(held, &QTcpSocket::disconnected, [&] { closed = true; });
      QObject::connect(held, &QTcpSocket::readyRead, [&] {
        // Reads that lack the blank line ending the request head are ignored, so a body arriving
        // on its own does not set off a second answer.
        if (!held->readAll().contains("\r\n\r\n")) return;
        // Chunked, with no closing chunk of size zero, so the client has to regard the answer as
        // unfinished for as long as the connection stands.
        held->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        const QByteArray event = "data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\n";
        // A chunk is its size in hexadecimal, a line end, the data and another line end. This
        // event has 47 bytes, so the chunk starts with "2f".
        held->write(QByteArray::number(event.size(), 16) + "\r\n" + event + "\r\n");
      });
    });
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.ini")));
    defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey),
                       QStringLiteral("http://127.0.0.1:%1/v1").arg(server.serverPort()));
    defaults.setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService service(defaults);
    std::stop_source source;
    QStringList pieces;
    QCOMPARE(errorOf([&] {
               awaitTask(service.streamChat(
                   {{"user", "U"}},
                   [&](const QString& p) {
                     pieces << p;
                     // The stop is requested from inside the piece callback, while the client is
                     // still busy handing on what it read.
                     source.request_stop();
                     // Sent after the stop: never handed on.
                     const QByteArray late = "data: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\n\n";
                     held->write(QByteArray::number(late.size(), 16) + "\r\n" + late + "\r\n");
                   },
                   source.get_token()));
             }),
             QStringLiteral("other: The operation was cancelled."));
    // Only the piece from before the stop arrived; "B" was dropped.
    QCOMPARE(pieces, QStringList{"A"});
    // The call ends before the server side has seen the connection close, so the event loop has to
    // run until the disconnected signal arrives.
    QTRY_VERIFY_WITH_TIMEOUT(closed, 15000);
  }

  // A service destroyed while its calls wait on a server that never answers ends them inside its
  // destruction, as stopped (ServiceClosed), not as LM Studio unavailable: the plain call and the
  // stream alike.
  void aDestroyedServiceEndsItsCallsAtOnce() {
    // Connections are completed by the listening socket but not taken up, so the requests get no
    // answer of any kind.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.ini")));
    defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey),
                       QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort()));
    defaults.setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    // Held by pointer so that the test can destroy the service at a chosen moment, while its calls
    // are still waiting.
    auto service = std::make_unique<LMStudioService>(defaults);
    QStringList ends;
    // The call and the list are parameters, not captures: a coroutine keeps its parameters in its
    // own frame, while captures would live in the lambda object. The list is held by reference, so
    // ends has to outlive both coroutines.
    auto ending = [](auto call, QStringList& into) -> QCoro::Task<void> {
      try {
        (void)co_await std::move(call);
        into << QStringLiteral("answered");
      } catch (const ServiceClosed&) {
        into << QStringLiteral("stopped");
      } catch (const LMStudioError& error) {
        into << error.errorDescription();
      }
    };
    // QCoro tasks begin to run when they are created, so both calls are under way before the wait
    // below.
    auto listing = ending(service->listModels(), ends);
    auto streaming = ending(service->streamChat({{"user", "U"}}, [](const QString&) {}), ends);
    QTRY_VERIFY(silent.hasPendingConnections());
    // Shows that the calls are still waiting, so the ends recorded below come from the destruction
    // and from nothing earlier.
    QVERIFY(ends.isEmpty());
    service.reset();
    // Compared without running the event loop in between: both calls must have ended before
    // reset() returned.
    QCOMPARE(ends, (QStringList{QStringLiteral("stopped"), QStringLiteral("stopped")}));
  }

  void streamsAreBounded() {
    LMStudioService::Limits limits;
    // The two caps are far enough apart for each stream below to break only one of them.
    limits.maxLineBytes = 1024;
    limits.maxStreamBytes = 8192;
    Stub longLine([](const RecordedRequest&) {
      // One line of 4102 bytes without a line end: past the 1024 for a line but below the 8192 for
      // the stream. The cap must therefore act on a line that is still incomplete.
      return ScriptedAnswer{200, "data: " + QByteArray(4096, 'x'), "text/event-stream"};
    });
    longLine.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService service(*longLine.defaults, limits);
    const QString tooLarge = QStringLiteral("LM Studio sent more than Mivo can safely process.");
    QCOMPARE(errorOf([&] { awaitTask(service.streamChat({{"user", "U"}}, [](const QString&) {})); }),
             tooLarge);
    QByteArray many;
    // Each line is 50 bytes, well within the line cap, but 200 of them make 10000 bytes and pass
    // the 8192 for the whole stream.
    for (int i = 0; i < 200; ++i) many += "data: {\"choices\":[{\"delta\":{\"content\":\"word \"}}]}\n";
    Stub flood([&](const RecordedRequest&) { return ScriptedAnswer{200, many, "text/event-stream"}; });
    flood.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService flooded(*flood.defaults, limits);
    QCOMPARE(errorOf([&] { awaitTask(flooded.streamChat({{"user", "U"}}, [](const QString&) {})); }),
             tooLarge);
    Stub big([](const RecordedRequest&) { return ScriptedAnswer{200, chatAnswer(QString(10000, 'y'))}; });
    big.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    // Caps the body of a plain answer; the 10000 letters of the stub's answer are well past 4096.
    limits.maxAnswerBytes = 4096;
    LMStudioService bigAnswers(*big.defaults, limits);
    QCOMPARE(errorOf([&] { awaitTask(bigAnswers.chat({{"user", "U"}}, 0.2, 10)); }), tooLarge);
  }

  void toolCalls() {
    // Counts the requests so that the handler can refuse the first one and answer the second.
    int attempt = 0;
    Stub stub([&](const RecordedRequest&) -> ScriptedAnswer {
      // Stands for a server that rejects tool_choice "required"; the client must then ask again
      // with "auto".
      if (++attempt == 1) return {400, "no required"};
      // Holds two calls, of which the first is the one returned. Its arguments are a string that
      // itself contains JSON, hence the double escaping.
      return {200,
              "{\"choices\":[{\"message\":{\"tool_calls\":[{\"function\":{\"name\":\"open\",\"arguments\":\"{"
              "\\\"a\\\":1}\"}},\n                    {\"function\":{\"name\":\"second\"}}]}}]}"};
    });
    stub.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService service(*stub.defaults);
    const QJsonArray tools{QJsonObject{{"type", "function"}, {"function", QJsonObject{{"name", "open"}}}}};
    const LMStudioToolCall call = awaitTask(service.requestToolCall({{"user", "U"}}, tools));
    QCOMPARE(call.name, QStringLiteral("open"));
    // The arguments come back as the text the model wrote, not parsed.
    QCOMPARE(call.arguments, QStringLiteral("{\"a\":1}"));
    QCOMPARE(stub.server.requests.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(stub.server.requests[0].body).object();
    const QJsonObject second = QJsonDocument::fromJson(stub.server.requests[1].body).object();
    QCOMPARE(first.value("tool_choice").toString(), QStringLiteral("required"));
    QCOMPARE(second.value("tool_choice").toString(), QStringLiteral("auto"));
    QCOMPARE(first.value("tools").toArray(), tools);
    QVERIFY(stub.server.requests[0].body.contains("\"temperature\":0"));

    Stub objectArguments([](const RecordedRequest&) {
      return ScriptedAnswer{200,
                            "{\"choices\":[{\"message\":{\"tool_calls\":[{\"function\":{\"name\":\"n\","
                            "\"arguments\":{\"a\":1}}}]}}]}"};
    });
    objectArguments.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService objects(*objectArguments.defaults);
    // Arguments sent as an object and not as a string are not converted; the call is still
    // accepted, with "{}" in their place.
    QCOMPARE(awaitTask(objects.requestToolCall({{"user", "U"}}, tools)).arguments, QStringLiteral("{}"));

    Stub noCall(
        [](const RecordedRequest&) { return ScriptedAnswer{200, chatAnswer(QStringLiteral("text"))}; });
    noCall.defaults->setString(QString::fromLatin1(kLMStudioModelKey), QStringLiteral("m"));
    LMStudioService none(*noCall.defaults);
    QCOMPARE(
        errorOf([&] { awaitTask(none.requestToolCall({{"user", "U"}}, tools)); }),
        QStringLiteral("The loaded model did not pick an action. Load a model that supports tool calling."));
    // Both answers had status 200 but held text, so an answer without a call also leads to the
    // second attempt, and the error comes only after that one.
    QCOMPARE(noCall.server.requests.size(), 2);
  }
};

// Runs the tests under a QCoreApplication, which gives the sockets and coroutines their event loop
// without needing a display.
QTEST_GUILESS_MAIN(LMStudioServiceTest)
#include "LMStudioServiceTest.moc"
