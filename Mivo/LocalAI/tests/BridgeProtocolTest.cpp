// The loopback bridge's wire rules as tables: framing, host names, admission with the bearer
// secret, routing, chat bodies read into a prompt, external lookup paths and the answer format.
#include <QJsonDocument>
#include <QTest>

#include "LocalAI/BridgeProtocol.hpp"

using namespace mivo;
using namespace mivo::bridge;

namespace {

// Calls the bridge's functions directly with bytes and hand-built requests, without opening a
// socket. The tests follow a request's way through the bridge: parseRequest() frames it, admit()
// decides whether it may enter, route() picks the handler, chatPrompt() or externalLookup() reads
// what it asks, and response() writes the answer. Enum verdicts travel through the tables as int.
// This secret is 64 letters "a", and the admission rows derive their matching and differing
// bearers from it.
const QByteArray kSecret = QByteArray(64, 'a');

// Builds a request without parseRequest(), so header names must be given as the parser would leave
// them: in lower case.
Request request(QString method, QString target, QMap<QString, QString> headers, QByteArray body = {}) {
  return Request{std::move(method), std::move(target), std::move(headers), std::move(body)};
}

}  // namespace

class BridgeProtocolTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void framing() {
    // A head split across receives and a body arriving later.
    const QByteArray whole =
        "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello";
    // Tries every proper prefix. The head is 74 bytes and the body 5, so cuts 74 to 78 have a full
    // head but 0 to 4 body bytes, and they too must count as incomplete.
    for (qsizetype cut = 0; cut < whole.size(); ++cut) QVERIFY(!parseRequest(whole.left(cut)));
    // Exactly Content-Length bytes become the body; "extra" after them is left out and does not
    // spoil the request.
    const auto parsed = parseRequest(whole + "extra");
    QVERIFY(parsed);
    QCOMPARE(parsed->method, QStringLiteral("POST"));
    QCOMPARE(parsed->target, QStringLiteral("/v1/chat/completions"));
    QCOMPARE(parsed->body, QByteArray("hello"));

    // A length that is not a number reads as 0; bytes after the head are ignored.
    QCOMPARE(parseRequest("GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\nxyz")->body, QByteArray());
    // A leading plus sign is accepted as part of the number, so "+2" takes two of the three bytes.
    QCOMPARE(parseRequest("GET / HTTP/1.1\r\nContent-Length: +2\r\n\r\nxyz")->body, QByteArray("xy"));
    // Over the limit, negative, or a request line of one piece: never complete.
    QVERIFY(!parseRequest("POST / HTTP/1.1\r\nContent-Length: 2097153\r\n\r\n" + QByteArray(2097153, 'x')));
    // An empty result stands both for a request still arriving and for one that can never be
    // accepted, so the caller cannot tell the two apart from it.
    QVERIFY(!parseRequest("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n"));
    QVERIFY(!parseRequest("GET\r\n\r\n"));
    // The limit is 2 MiB (2 * 1024 * 1024 = 2097152) and is itself allowed. The request one byte
    // longer above was sent with its whole body, so it was refused for its size and not for
    // missing bytes.
    QVERIFY(parseRequest("POST / HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n" + QByteArray(2097152, 'x')));

    // Header names are lower-cased, values trimmed of spaces and tabs; the first of two wins;
    // a line without a value or without a colon is ignored.
    const auto headers = parseRequest(
        "GET  /x?y  HTTP/1.1\r\nHOST: \t localhost \r\nhost: evil\r\nX-Empty:\r\nno colon\r\nX-Colon: "
        "a:b\r\n\r\n");
    QVERIFY(headers);
    // Two spaces on either side of the target still give "/x?y", so a run of spaces separates like
    // a single one.
    QCOMPARE(headers->target, QStringLiteral("/x?y"));
    QCOMPARE(headers->headers.value(QStringLiteral("host")), QStringLiteral("localhost"));
    // A header without a value is left out instead of being stored as empty, so code after the
    // parser sees it as missing.
    QVERIFY(!headers->headers.contains(QStringLiteral("x-empty")));
    // The line is split at its first colon; later ones belong to the value.
    QCOMPARE(headers->headers.value(QStringLiteral("x-colon")), QStringLiteral("a:b"));
  }

  void loopbackHosts_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("localhost:port") << "localhost:18321" << true;
    QTest::newRow("v4") << "127.0.0.1" << true;
    QTest::newRow("v6 bracketed with port") << "[::1]:28321" << true;
    QTest::newRow("capitals") << "LOCALHOST" << true;
    // Without brackets the colons of an IPv6 address cannot be told from the one before a port, so
    // the bare form is refused although it names the loopback address.
    QTest::newRow("v6 bare reads as a port") << "::1" << false;
    QTest::newRow("bare colon") << "localhost:" << false;
    QTest::newRow("letters after colon") << "127.0.0.1:abc" << false;
    QTest::newRow("other name") << "example.com" << false;
    // The whole name has to match. A comparison of the beginning would accept this one, which its
    // owner's DNS can point at any address.
    QTest::newRow("rebinding name") << "localhost.example.com:18321" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other v4 loopback") << "127.0.0.2" << false;
  }
  void loopbackHosts() {
    QFETCH(QString, host);
    QFETCH(bool, loopback);
    QCOMPARE(isLoopbackHost(host), loopback);
  }

  void admission_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QStringList>("headers");  // name, value, name, value, ...
    QTest::addColumn<int>("expected");
    const QString bearer = QStringLiteral("Bearer ") + QString::fromLatin1(kSecret);
    const int ok = int(Admission::admitted), forbidden = int(Admission::forbidden),
              unauthorized = int(Admission::unauthorized);
    // A missing Host header is let through, while an empty or foreign one further down is
    // forbidden.
    QTest::newRow("get, no host") << "GET" << QStringList{"authorization", bearer} << ok;
    QTest::newRow("scheme in capitals")
        << "GET" << QStringList{"authorization", "BEARER " + QString::fromLatin1(kSecret)} << ok;
    // The media type is compared without regard to case, and parameters after the semicolon do not
    // count.
    QTest::newRow("post json charset")
        << "POST" << QStringList{"content-type", "Application/JSON; charset=utf-8", "authorization", bearer}
        << ok;
    // A POST must declare JSON. A browser lets a page send text/plain to another origin without
    // asking first, but application/json needs a preflight request, so the type keeps out plain
    // cross-site posts.
    QTest::newRow("post no type") << "POST" << QStringList{"authorization", bearer} << forbidden;
    QTest::newRow("post form") << "POST" << QStringList{"content-type", "text/plain", "authorization", bearer}
                               << forbidden;
    // Browsers send the word "null" for pages with an opaque origin, such as sandboxed frames. It
    // counts as an origin like any other and is refused.
    QTest::newRow("origin null") << "GET" << QStringList{"origin", "null", "authorization", bearer}
                                 << forbidden;
    // An empty origin counts as none. The parser drops headers without a value, so this row and
    // the next describe maps that do not come from parseRequest().
    QTest::newRow("origin empty") << "GET" << QStringList{"origin", "", "authorization", bearer} << ok;
    QTest::newRow("host empty") << "GET" << QStringList{"host", "", "authorization", bearer} << forbidden;
    QTest::newRow("host other") << "GET" << QStringList{"host", "mac.local", "authorization", bearer}
                                << forbidden;
    QTest::newRow("no bearer") << "GET" << QStringList{"host", "127.0.0.1:18321"} << unauthorized;
    QTest::newRow("wrong bearer") << "GET" << QStringList{"authorization", "Bearer " + QString(64, 'b')}
                                  << unauthorized;
    // The bearer must equal the whole secret; a correct beginning is not enough.
    QTest::newRow("prefix of bearer") << "GET" << QStringList{"authorization", "Bearer aaaa"} << unauthorized;
    QTest::newRow("basic scheme") << "GET"
                                  << QStringList{"authorization", "Basic " + QString::fromLatin1(kSecret)}
                                  << unauthorized;
    // Browser and host checks come first: a forged request learns nothing about the secret.
    QTest::newRow("origin and no bearer")
        << "GET" << QStringList{"origin", "https://evil.example"} << forbidden;
  }
  void admission() {
    QFETCH(QString, method);
    QFETCH(QStringList, headers);
    QFETCH(int, expected);
    QMap<QString, QString> map;
    // The flat list is read in twos: name at i, value at i + 1. The bound i + 1 < size keeps a
    // name without a value from reading past the end.
    for (qsizetype i = 0; i + 1 < headers.size(); i += 2) map.insert(headers[i], headers[i + 1]);
    QCOMPARE(int(admit(request(method, QStringLiteral("/v1/models"), map), kSecret)), expected);
    // Without a secret nothing is admitted.
    if (expected == int(Admission::admitted))
      QCOMPARE(int(admit(request(method, "/", map), {})), int(Admission::unauthorized));
  }

  void constantTimeComparison() {
    QVERIFY(constantTimeEquals("abc", "abc"));
    QVERIFY(!constantTimeEquals("abc", "abd"));
    QVERIFY(!constantTimeEquals("abc", "abcd"));
    // Two empty values compare equal, so this function cannot tell whether a secret is set at all.
    QVERIFY(constantTimeEquals({}, {}));
  }

  // Method and path decide together: the models list answers GET, chat answers POST, and a known
  // path with the other method is not found. Paths match with or without "/v1", case counts, and
  // the query is cut off before the comparison.
  void routes_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("route");
    QTest::newRow("models") << "GET"
                            << "/v1/models" << int(Route::models);
    QTest::newRow("models short") << "GET"
                                  << "/models" << int(Route::models);
    QTest::newRow("models with query") << "GET"
                                       << "/v1/models?x=1" << int(Route::models);
    QTest::newRow("chat") << "POST"
                          << "/v1/chat/completions" << int(Route::chatCompletions);
    QTest::newRow("chat short") << "POST"
                                << "/chat/completions" << int(Route::chatCompletions);
    QTest::newRow("get chat") << "GET"
                              << "/v1/chat/completions" << int(Route::notFound);
    QTest::newRow("post models") << "POST"
                                 << "/v1/models" << int(Route::notFound);
    QTest::newRow("case") << "GET"
                          << "/V1/models" << int(Route::notFound);
    QTest::newRow("external get") << "GET"
                                  << "/external/tmdb/search/movie?query=a" << int(Route::external);
    // Under "/external/" the method is not looked at by route(); DELETE gets the same route as
    // GET.
    QTest::newRow("external delete") << "DELETE"
                                     << "/external/x" << int(Route::external);
    QTest::newRow("other") << "GET"
                           << "/" << int(Route::notFound);
  }
  void routes() {
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(int, route);
    // Needs the namespace in front: QFETCH has declared a local int named `route`, which hides the
    // function.
    QCOMPARE(int(bridge::route(request(method, target, {}))), route);
  }

  void chatPrompts() {
    const auto full = chatPrompt(
        "{\"messages\":[{\"role\":\"system\",\"content\":\"S\"},{\"role\":\"user\",\"content\":\"A\"},\n     "
        "   "
        "{\"role\":\"assistant\",\"content\":\"B\"},{\"role\":\"User\",\"content\":\"C\"}],\"temperature\":1,"
        "\"model\":\"m\"}");
    QVERIFY(full);
    QCOMPARE(full->system, QStringLiteral("S"));
    // Turns become blocks parted by an empty line, with the role name normalised ("User" and
    // "user" read alike). The closing "Assistant:" is the cue for the model to continue from.
    QCOMPARE(full->prompt, QStringLiteral("User: A\n\nAssistant: B\n\nUser: C\n\nAssistant:"));
    QCOMPARE(full->temperature, 1.0);
    QCOMPARE(full->model, QStringLiteral("m"));

    const auto roles = chatPrompt(
        "{\"messages\":[{\"role\":\"tool\",\"content\":\"t\"},{\"role\":\"developer\",\"content\":\"d\"},\n  "
        "      {\"content\":\"n\"},{\"role\":\"user\",\"content\":\"\"}],\"temperature\":\"hot\"}");
    // Roles other than system and assistant, and a missing role, are all written as User. The
    // message with empty content leaves no block behind.
    QCOMPARE(roles->prompt, QStringLiteral("User: t\n\nUser: d\n\nUser: n\n\nAssistant:"));
    // A temperature that is not a number falls back to 0.2, and a missing model to "local";
    // neither makes the body invalid.
    QCOMPARE(roles->temperature, 0.2);
    QCOMPARE(roles->model, QStringLiteral("local"));

    const auto parts = chatPrompt(
        "{\"messages\":[{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":\"A\"},{\"type\":\"image_"
        "url\"},{\"text\":\"B\"}]}]}");
    // Content given as a list of parts is reduced to its texts, joined by line breaks. The image
    // part has no text and is skipped; the last part counts although it names no type.
    QCOMPARE(parts->prompt, QStringLiteral("User: A\nB\n\nAssistant:"));

    const auto systemOnly = chatPrompt(
        "{\"messages\":[{\"role\":\"system\",\"content\":\"S1\"},{\"role\":\"SYSTEM\",\"content\":\"S2\"}]}");
    // System messages never enter the prompt, so a chat made of them alone leaves just the cue.
    // Their texts are joined by an empty line in `system`.
    QCOMPARE(systemOnly->prompt, QStringLiteral("Assistant:"));
    QCOMPARE(systemOnly->system, QStringLiteral("S1\n\nS2"));

    // Each of these gives no prompt at all: no messages, a list at the top level, no JSON,
    // messages that are not a list, a list without an object, and an empty body. QVERIFY2 prints
    // the body that failed.
    for (const QByteArray& bad :
         {QByteArray("{\"messages\":[]}"), QByteArray("[{\"role\":\"user\"}]"), QByteArray("not json"),
          QByteArray("{\"messages\":\"x\"}"), QByteArray("{\"messages\":[1]}"), QByteArray()})
      QVERIFY2(!chatPrompt(bad), bad.constData());
  }

  void externalPaths_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("subPath");  // empty: refused
    QTest::addColumn<QString>("query");    // name=value pairs as read
    // A name given twice keeps its last value: "a b" is replaced by "c".
    QTest::newRow("lookup") << "/external/tmdb/search/movie?query=a%20b&query=c"
                            << "tmdb/search/movie"
                            << "query=c";
    QTest::newRow("no query") << "/external/a/b"
                              << "a/b"
                              << "";
    QTest::newRow("missing value") << "/external/a?x&y="
                                   << "a"
                                   << "x=,y=";
    // A plus sign stays a plus sign; it is not read as a space the way form data would be.
    QTest::newRow("plus kept") << "/external/a?q=a+b"
                               << "a"
                               << "q=a+b";
    // %25 stands for the percent sign, so one decoding turns a%2520b into a%20b. A second one
    // would turn that into "a b" and change the name asked for.
    QTest::newRow("encoded name decoded once") << "/external/a%2520b"
                                               << "a%20b"
                                               << "";
    QTest::newRow("dot dot") << "/external/../secret"
                             << ""
                             << "";
    QTest::newRow("encoded dot dot") << "/external/%2e%2e/secret"
                                     << ""
                                     << "";
    // Undecoded, this is a single harmless-looking segment; decoded, it is a/../b. The segments
    // therefore have to be checked after decoding.
    QTest::newRow("encoded slash and dots") << "/external/a%2F..%2Fb"
                                            << ""
                                            << "";
    QTest::newRow("single dot") << "/external/a/./b"
                                << ""
                                << "";
    QTest::newRow("empty segment") << "/external/a//b"
                                   << ""
                                   << "";
    QTest::newRow("nothing") << "/external/"
                             << ""
                             << "";
    // The byte 0xFF never occurs in UTF-8, so the name cannot be read and the path is refused
    // instead of being passed on with a replacement character.
    QTest::newRow("bad utf8") << "/external/%ff"
                              << ""
                              << "";
  }
  void externalPaths() {
    QFETCH(QString, target);
    QFETCH(QString, subPath);
    QFETCH(QString, query);
    const auto lookup = externalLookup(target);
    // An empty expected path can stand for a refusal because an empty one is itself refused, as
    // the row "nothing" shows.
    if (subPath.isEmpty()) {
      QVERIFY(!lookup);
      return;
    }
    QVERIFY(lookup);
    QCOMPARE(lookup->subPath, subPath);
    QStringList pairs;
    for (auto it = lookup->query.cbegin(); it != lookup->query.cend(); ++it)
      pairs << it.key() + "=" + it.value();
    QCOMPARE(pairs.join(QLatin1Char(',')), query);
  }

  void answers() {
    const QByteArray ok = response(200, {{QStringLiteral("a"), 1}});
    // The whole answer is compared, so the order of the headers is fixed too. Content-Length
    // counts the body's bytes: {"a":1} has 7.
    QCOMPARE(ok, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
                            "Connection: close\r\n\r\n{\"a\":1}"));
    QVERIFY(response(413, errorBody(QStringLiteral("request too large")))
                .startsWith("HTTP/1.1 413 Payload Too Large\r\n"));
    QVERIFY(response(401, {}).startsWith("HTTP/1.1 401 Unauthorized\r\n"));
    QVERIFY(response(502, {}).startsWith("HTTP/1.1 502 Bad Gateway\r\n"));
    // The error type is an optional second argument, left out in the 413 answer above. QJsonObject
    // writes its keys sorted, so "message" comes before "type" however they were inserted.
    QCOMPARE(QJsonDocument(errorBody(QStringLiteral("not found"), QStringLiteral("invalid_request_error")))
                 .toJson(QJsonDocument::Compact),
             QByteArray("{\"error\":{\"message\":\"not found\",\"type\":\"invalid_request_error\"}}"));
  }
};

QTEST_GUILESS_MAIN(BridgeProtocolTest)
#include "BridgeProtocolTest.moc"
