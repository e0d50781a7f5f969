// Backend mode, base URL, allowed request URLs, account ids, URL building, client header
// values and the certificate-pin decision.
#include <QTest>

#include "Data/AppVersionHeader.hpp"
#include "Data/BackendMode.hpp"
#include "Data/SelfHostTrust.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::Environment;

namespace {
const QString kMode = QString::fromLatin1(kBackendModeKey);
const QString kBase = QString::fromLatin1(kSelfHostedBaseURLKey);
const QString kPin = QString::fromLatin1(kSelfHostedFingerprintKey);
}  // namespace

// Qt Test runs the slot named with the _data suffix first and then calls its partner once per row.
// Column names and types must match the QFETCH lines, or the fetch fails at run time. Tests that
// touch settings or the keychain build their own Environment, so the order of rows and tests does
// not matter.
class BackendModeTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void modeIsSelfHostedOnlyForTheExactRawValue_data() {
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("selfHosted");
    // The optional keeps "never stored" apart from the "empty" row, where the key exists with an
    // empty value. Both mean cloud.
    QTest::newRow("absent") << std::optional<QString>() << false;
    QTest::newRow("cloud") << std::optional<QString>(QStringLiteral("cloud")) << false;
    QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    QTest::newRow("upper") << std::optional<QString>(QStringLiteral("SELF_HOSTED")) << false;
    QTest::newRow("exact") << std::optional<QString>(QStringLiteral("self_hosted")) << true;
  }
  void modeIsSelfHostedOnlyForTheExactRawValue() {
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, selfHosted);
    Environment env;
    if (stored) env.defaults->setString(kMode, *stored);
    QCOMPARE(isSelfHostedBackend(*env.defaults), selfHosted);
    // The parser itself refuses a different case, so the strictness does not depend on how the
    // setting is read.
    QCOMPARE(backendModeFromRawValue(QStringLiteral("Self_Hosted")), std::nullopt);
    QCOMPARE(backendModeFromRawValue(QStringLiteral("self_hosted")), MivoBackendMode::selfHosted);
  }

  // One Environment moves through four states: cloud by default, self-hosted without an address,
  // with an unusable address, and with a good one. In the two middle states the answer is no URL
  // at all, never the cloud address, so requests meant for a private server cannot drift to the
  // cloud.
  void selfHostBaseURLIsTheStoredAddressOrNone() {
    Environment env;
    QCOMPARE(resolvedAPIBaseURL(*env.defaults), defaultCloudBaseURL());
    env.defaults->setString(kMode, QStringLiteral("self_hosted"));
    // No server address stored: no guessed port.
    QCOMPARE(resolvedAPIBaseURL(*env.defaults), std::nullopt);
    env.defaults->setString(kBase, QStringLiteral("not a url ::"));
    QCOMPARE(resolvedAPIBaseURL(*env.defaults), std::nullopt);
    env.defaults->setString(kBase, QStringLiteral("https://127.0.0.1:18675/v2"));
    QCOMPARE(resolvedAPIBaseURL(*env.defaults)->toString(), QStringLiteral("https://127.0.0.1:18675/v2"));
  }

  void cloudBaseIsTheSettingWhenUsable_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("base");
    const QString builtIn = defaultCloudBaseURL().toString();
    // A null QString stands for "unset": the test body then leaves the key unwritten. The other
    // rows hold text, even where that text is unusable as an address.
    QTest::newRow("unset") << QString() << builtIn;
    QTest::newRow("https") << "https://cloud.example/v2"
                           << "https://cloud.example/v2";
    QTest::newRow("loopback http") << "http://127.0.0.1:9100/v2"
                                   << "http://127.0.0.1:9100/v2";
    // Plain http is usable only on the loopback, as the row above shows; elsewhere the setting is
    // ignored and the built-in address is used.
    QTest::newRow("http elsewhere") << "http://cloud.example/v2" << builtIn;
    QTest::newRow("relative") << "/v2" << builtIn;
    QTest::newRow("not a url") << "::" << builtIn;
  }
  void cloudBaseIsTheSettingWhenUsable() {
    QFETCH(QString, stored);
    QFETCH(QString, base);
    Environment env;
    if (!stored.isNull()) env.defaults->setString(QString::fromLatin1(kCloudBaseURLKey), stored);
    QCOMPARE(cloudBaseURL(*env.defaults).toString(), base);
    // No mode is stored here, so the general resolver must agree with the cloud one.
    QCOMPARE(resolvedAPIBaseURL(*env.defaults)->toString(), base);
  }

  // An empty base leaves the address key unwritten, which in cloud mode means the built-in
  // address. A URL passes when its host and port equal those of the base in force and its scheme
  // is acceptable for that host.
  void allowedURLs_data() {
    QTest::addColumn<bool>("selfHosted");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https same host and port") << true << "https://127.0.0.1:8675/v2"
                                              << "https://127.0.0.1:8675/v2/x" << true;
    QTest::newRow("other port") << true << "https://127.0.0.1:8675/v2"
                                << "https://127.0.0.1:8676/v2/x" << false;
    // A URL without a port means the scheme's default, 443 for https, which is not 8675.
    QTest::newRow("port only on one side") << true << "https://127.0.0.1:8675/v2"
                                           << "https://127.0.0.1/v2/x" << false;
    QTest::newRow("other host") << true << "https://127.0.0.1:8675/v2"
                                << "https://10.0.0.2:8675/v2/x" << false;
    QTest::newRow("http loopback") << true << "http://127.0.0.1:8675/v2"
                                   << "http://127.0.0.1:8675/v2/x" << true;
    QTest::newRow("http localhost") << true << "http://localhost:9000/v2"
                                    << "http://localhost:9000/v2/x" << true;
    QTest::newRow("http localhost other port") << true << "http://localhost:9000/v2"
                                               << "http://localhost:9001/v2/x" << false;
    // Scheme, host and port all equal the stored base here, and the URL is still refused: matching
    // the base is not enough when plain http would leave the machine. The https row below has the
    // same address and passes.
    QTest::newRow("http on the LAN") << true << "http://192.168.1.5:8675/v2"
                                     << "http://192.168.1.5:8675/v2/x" << false;
    QTest::newRow("https on the LAN") << true << "https://192.168.1.5:8675/v2"
                                      << "https://192.168.1.5:8675/v2/x" << true;
    QTest::newRow("ftp") << true << "ftp://127.0.0.1:8675/v2"
                         << "ftp://127.0.0.1:8675/v2/x" << false;
    QTest::newRow("cloud https") << false << "" << defaultCloudBaseURL().toString() + "/x" << true;
    QTest::newRow("cloud http") << false << ""
                                << "http://" + defaultCloudBaseURL().host() + "/v2/x" << false;
    QTest::newRow("cloud other host") << false << ""
                                      << "https://example.org/v2/x" << false;
    // A configured cloud: its own host and port; plain http only on the loopback.
    QTest::newRow("configured cloud") << false << "https://cloud.example:8443/v2"
                                      << "https://cloud.example:8443/v2/x" << true;
    // A configured cloud replaces the built-in one rather than joining it, so the built-in host is
    // no longer allowed.
    QTest::newRow("configured cloud, built-in host")
        << false << "https://cloud.example:8443/v2" << defaultCloudBaseURL().toString() + "/x" << false;
    QTest::newRow("configured cloud, other port") << false << "https://cloud.example:8443/v2"
                                                  << "https://cloud.example/v2/x" << false;
    QTest::newRow("loopback cloud over http") << false << "http://127.0.0.1:9100/v2"
                                              << "http://127.0.0.1:9100/v2/x" << true;
    // The base is unusable, so the built-in address is in force, and the URL fails against that
    // one although it matches what was stored.
    QTest::newRow("http cloud on the LAN falls back") << false << "http://10.0.0.2:9100/v2"
                                                      << "http://10.0.0.2:9100/v2/x" << false;
  }
  void allowedURLs() {
    QFETCH(bool, selfHosted);
    QFETCH(QString, base);
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    Environment env;
    if (selfHosted) env.defaults->setString(kMode, QStringLiteral("self_hosted"));
    // The same column feeds two settings: the self-hosted address or the cloud address, depending
    // on the row's mode.
    if (!base.isEmpty())
      env.defaults->setString(selfHosted ? kBase : QString::fromLatin1(kCloudBaseURLKey), base);
    QCOMPARE(isAllowedAPIURL(QUrl(url), *env.defaults), allowed);
  }

  void accountIDFollowsTheModeAndThePairingToken() {
    Environment env;
    QCOMPARE(currentAccountID(env.context()), std::nullopt);
    env.identity.uid = QStringLiteral("user-1");
    QCOMPARE(currentAccountID(env.context()), QStringLiteral("user-1"));
    // The uid is still set, but it does not count while the identity is not configured.
    env.identity.configured = false;
    QCOMPARE(currentAccountID(env.context()), std::nullopt);
    env.defaults->setString(kMode, QStringLiteral("self_hosted"));
    // Self-hosted mode alone gives no account; that takes a pairing token, written next. The
    // earlier uid plays no part.
    QCOMPARE(currentAccountID(env.context()), std::nullopt);
    // The value comes first and the key second; passing no value, as further down, deletes the
    // entry.
    env.secrets->keychainWriteDelete(QStringLiteral("tok"), QStringLiteral("pairing-token"));
    QCOMPARE(currentAccountID(env.context()), QStringLiteral("self-hosted-local"));
    // Once known, the token answers without the keychain (a load checks the account for every
    // page), and follows what this process writes.
    env.keychain.failReads(QStringLiteral("pairing-token"), true);
    // Reads fail by now, so this answer can only come from what the process remembers of its own
    // write. The first field says whether the account could be determined, the second which one it
    // is.
    QCOMPARE(readCurrentAccount(env.context()), (AccountRead{true, QStringLiteral("self-hosted-local")}));
    env.secrets->keychainWriteDelete(std::nullopt, QStringLiteral("pairing-token"));
    // Reads still fail, yet the deletion is known too: the result is "no account", not "unknown".
    QCOMPARE(readCurrentAccount(env.context()), (AccountRead{true, std::nullopt}));
  }

  // Before this process knows the token, a keychain that cannot tell leaves the account unknown.
  void anUnreadableTokenLeavesTheAccountUnknown() {
    Environment env;
    env.defaults->setString(kMode, QStringLiteral("self_hosted"));
    env.keychain.failReads(QStringLiteral("pairing-token"), true);
    QCOMPARE(readCurrentAccount(env.context()), (AccountRead{false, std::nullopt}));
    env.keychain.failReads(QStringLiteral("pairing-token"), false);
    // The failed read was not remembered as an answer. Once the keychain responds, the same call
    // finds that there is no token, which is a definite result.
    QCOMPARE(readCurrentAccount(env.context()), (AccountRead{true, std::nullopt}));
  }

  void makeURLEncodesEachPieceAsOneSegment_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading slash") << "/bookmarks/abc"
                                   << "https://127.0.0.1:8675/v2/bookmarks/abc";
    QTest::newRow("trailing slash") << "bookmarks/abc/"
                                    << "https://127.0.0.1:8675/v2/bookmarks/abc";
    // Empty pieces between slashes are dropped, as are those from a leading or trailing slash, so
    // all three spellings give one URL.
    QTest::newRow("doubled slash") << "bookmarks//abc"
                                   << "https://127.0.0.1:8675/v2/bookmarks/abc";
    QTest::newRow("space") << "notes/a b"
                           << "https://127.0.0.1:8675/v2/notes/a%20b";
    QTest::newRow("query and fragment marks") << "notes/a?b#c"
                                              << "https://127.0.0.1:8675/v2/notes/a%3Fb%23c";
    // A percent sign not followed by two hex digits is ordinary text and becomes %25.
    QTest::newRow("percent") << "notes/100%"
                             << "https://127.0.0.1:8675/v2/notes/100%25";
    // An escaped slash must stay escaped: decoded, it would split the segment in two, and encoded
    // again it would read %252F.
    QTest::newRow("encoded slash stays in its segment") << "notes/a%2Fb"
                                                        << "https://127.0.0.1:8675/v2/notes/a%2Fb";
    // Existing escapes survive as they are, so "a%20b" here and "a b" in the "space" row end up as
    // the same encoded text.
    QTest::newRow("encoded once, not twice") << "notes/a%20b%25"
                                             << "https://127.0.0.1:8675/v2/notes/a%20b%25";
    QTest::newRow("dots inside a piece") << "notes/a..b"
                                         << "https://127.0.0.1:8675/v2/notes/a..b";
  }
  void makeURLEncodesEachPieceAsOneSegment() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Environment env;
    env.useSelfHost(QStringLiteral("https://127.0.0.1:8675/v2"), QString(64, QLatin1Char('a')),
                    QStringLiteral("t"));
    // FullyEncoded matters: QUrl's default form shows %20 as a space, which would hide the
    // differences these rows look for.
    QCOMPARE(env.client->makeURL(path).toString(QUrl::FullyEncoded), expected);
  }

  // An id is raw text, not a path, so each reserved character in it is escaped, the percent sign
  // included. The id "a%2Fb" therefore becomes "a%252Fb", whereas makeURL keeps the same text
  // unchanged when it arrives as part of a path.
  void idsStayOneSegment_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    const QString base = QStringLiteral("https://127.0.0.1:8675/v2/bookmarks/");
    // With its slashes escaped, the ".." is just text inside one segment and cannot lead to
    // bookmarks/b2.
    QTest::newRow("climbing to another id") << "x/../b2" << base + "x%2F..%2Fb2";
    QTest::newRow("slash") << "a/b" << base + "a%2Fb";
    QTest::newRow("percent") << "a%2Fb" << base + "a%252Fb";
    QTest::newRow("lone percent") << "100%" << base + "100%25";
    QTest::newRow("question mark") << "a?limit=1" << base + "a%3Flimit%3D1";
    QTest::newRow("hash") << "a#b" << base + "a%23b";
    QTest::newRow("dots inside") << "a..b" << base + "a..b";
    // Only "." and ".." have a special meaning in a path; three dots are a plain name.
    QTest::newRow("three dots") << "..." << base + "...";
    QTest::newRow("plain") << "b2" << base + "b2";
  }
  void idsStayOneSegment() {
    QFETCH(QString, id);
    QFETCH(QString, expected);
    Environment env;
    env.useSelfHost(QStringLiteral("https://127.0.0.1:8675/v2"), std::nullopt, QStringLiteral("t"));
    const QString path = V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), id);
    // pathOf has already encoded the id, so makeURL must leave it alone: "100%" becomes
    // "bookmarks/100%25" and stays that way.
    QCOMPARE(env.client->makeURL(path).toString(QUrl::FullyEncoded), expected);
    // What the core's outbox receives is the same path, so a queued change reaches the same save.
    QCOMPARE(QStringLiteral("https://127.0.0.1:8675/v2/") + path, expected);
  }

  // Escaping cannot rescue these ids. An empty one would leave "bookmarks/", which makeURL reads
  // as the whole collection, and URL handling resolves "." and ".." away even when written as %2E.
  // They are refused with an exception instead.
  void emptyOrDotIdNamesNoPath() {
    for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
      try {
        (void)V2ProductionAPIClient::pathOf(QStringLiteral("bookmarks"), id);
        QFAIL(qPrintable(QStringLiteral("became a path: ") + id));
      } catch (const V2ProductionAPIError& error) {
        QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::invalidURL);
      }
    }
  }

  void makeURLRefusesDotSegmentsAndUnsafeBases() {
    Environment env;
    env.useSelfHost(QStringLiteral("https://127.0.0.1:8675/v2"), std::nullopt, QStringLiteral("t"));
    // The last path spells ".." as %2E%2E, so the check has to look at the decoded piece and not
    // at the text as given.
    for (const QString& path : {QStringLiteral("notes/.."), QStringLiteral("../admin"),
                                QStringLiteral("notes/./x"), QStringLiteral("notes/%2E%2E")}) {
      try {
        env.client->makeURL(path);
        QFAIL(qPrintable(QStringLiteral("accepted ") + path));
      } catch (const V2ProductionAPIError& error) {
        QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::invalidURL);
      }
    }
    // From here on the path is a good one, so the refusal can only come from the base address.
    env.defaults->setString(kBase, QStringLiteral("http://192.168.1.5:8675/v2"));
    try {
      env.client->makeURL(QStringLiteral("notes"));
      QFAIL("plain http to a LAN address was accepted");
    } catch (const V2ProductionAPIError& error) {
      QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::invalidURL);
    }
    // Without an address the error is a different case, serverNotRunning, which lets callers tell
    // a missing server from a bad URL.
    env.defaults->remove(kBase);
    try {
      env.client->makeURL(QStringLiteral("notes"));
      QFAIL("a URL was built without a server address");
    } catch (const V2ProductionAPIError& error) {
      QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::serverNotRunning);
      QCOMPARE(error.localizedDescription(), QStringLiteral("The Mivo server is not running."));
    }
  }

  void queryItemsKeepTheirOrderAndAnEmptyListAddsNoQuery() {
    Environment env;
    env.useSelfHost(QStringLiteral("https://127.0.0.1:8675/v2"), std::nullopt, QStringLiteral("t"));
    // No items means no "?" either.
    QCOMPARE(env.client->makeURL(QStringLiteral("search")).toString(QUrl::FullyEncoded),
             QStringLiteral("https://127.0.0.1:8675/v2/search"));
    // The first value contains "&" and "=", which would start a new item or split the pair if left
    // bare; they become %26 and %3D. An item without a value is written as its name alone, without
    // "=". The items are deliberately not in alphabetical order, so sorting would show.
    const V2QueryItems items{{QStringLiteral("q"), QStringLiteral("a&b=c d")},
                             {QStringLiteral("limit"), QStringLiteral("20")},
                             {QStringLiteral("flag"), std::nullopt}};
    QCOMPARE(env.client->makeURL(QStringLiteral("search"), items).toString(QUrl::FullyEncoded),
             QStringLiteral("https://127.0.0.1:8675/v2/search?q=a%26b%3Dc%20d&limit=20&flag"));
  }

  void appVersionHeader_data() {
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("header");
    // A missing third part is filled with zero.
    QTest::newRow("two parts") << "2.4"
                               << "2.4.0";
    QTest::newRow("three parts") << "2.4.1"
                                 << "2.4.1";
    // A version that does not fit is replaced as a whole by the fallback, not cut down to 2.4.1.
    QTest::newRow("four parts") << "2.4.1.7"
                                << "1.0.16";
    QTest::newRow("letter") << "2.4b"
                            << "1.0.16";
    QTest::newRow("one part") << "2"
                              << "1.0.16";
    QTest::newRow("missing") << ""
                             << "1.0.16";
  }
  void appVersionHeader() {
    QFETCH(QString, bundle);
    QFETCH(QString, header);
    QCOMPARE(appVersionHeaderFor(bundle), header);
  }

  void idempotency() {
    V2AuthenticatedRequest request;
    // Lower case on purpose: the method name is matched without regard to case.
    request.method = "get";
    QVERIFY(V2ProductionAPIClient::isIdempotentRequest(request));
    request.method = "POST";
    QVERIFY(!V2ProductionAPIClient::isIdempotentRequest(request));
    // A POST may create something twice when repeated; the key marks it as repeatable, and the
    // same request now counts as idempotent.
    request.request.setRawHeader("Idempotency-Key", "k");
    QVERIFY(V2ProductionAPIClient::isIdempotentRequest(request));
    request.method.clear();
    QVERIFY(V2ProductionAPIClient::isIdempotentRequest(request));
  }

  void pinDecision_data() {
    // These bytes must stay equal to the first entry of the chain built in pinDecision, because
    // the pin is the digest of that entry.
    const QByteArray leaf = "leaf certificate DER";
    const QString digest = sha256Hex(leaf);
    QTest::addColumn<bool>("selfHosted");
    QTest::addColumn<bool>("serverTrust");
    QTest::addColumn<QString>("host");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("withChain");
    QTest::addColumn<int>("disposition");
    const int use = int(TrustDisposition::useCredential),
              standard = int(TrustDisposition::performDefaultHandling),
              cancel = int(TrustDisposition::cancel);
    using Pin = std::optional<QString>;
    QTest::newRow("match") << true << true << "127.0.0.1" << Pin(digest) << true << use;
    QTest::newRow("upper-case pin") << true << true << "127.0.0.1" << Pin(digest.toUpper()) << true << use;
    // toHex(':') writes the same digest as "ab:cd:...". Upper case is accepted above, but
    // separators are not stripped, so this form does not match.
    QTest::newRow("pin with colons") << true << true << "127.0.0.1"
                                     << Pin(QString::fromLatin1(
                                            QByteArray::fromHex(digest.toLatin1()).toHex(':')))
                                     << true << cancel;
    QTest::newRow("other digest") << true << true << "127.0.0.1" << Pin(QString(64, QLatin1Char('0'))) << true
                                  << cancel;
    // Without a pin the connection to the self-hosted server is cancelled, not passed to the
    // system's usual certificate check.
    QTest::newRow("no pin stored") << true << true << "127.0.0.1" << Pin() << true << cancel;
    QTest::newRow("no chain") << true << true << "127.0.0.1" << Pin(digest) << false << cancel;
    // The configured host is localhost in this row, so example.org is not the pinned server and
    // gets the usual handling although a pin is stored.
    QTest::newRow("other host") << true << true << "example.org" << Pin(digest) << true << standard;
    // Host names are compared without regard to case: the configured address says localhost.
    QTest::newRow("host in capitals") << true << true << "LOCALHOST" << Pin(digest) << true << use;
    QTest::newRow("cloud mode") << false << true << "localhost" << Pin(digest) << true << standard;
    // serverTrust is false: the challenge does not ask about the server's certificate, so the pin
    // has no say.
    QTest::newRow("client certificate") << true << false << "localhost" << Pin(digest) << true << standard;
  }
  void pinDecision() {
    QFETCH(bool, selfHosted);
    QFETCH(bool, serverTrust);
    QFETCH(QString, host);
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, withChain);
    QFETCH(int, disposition);
    Environment env;
    env.defaults->setString(kMode, selfHosted ? QStringLiteral("self_hosted") : QStringLiteral("cloud"));
    env.defaults->setString(kBase, host == QLatin1String("127.0.0.1")
                                       ? QStringLiteral("https://127.0.0.1:8675/v2")
                                       : QStringLiteral("https://localhost:8675/v2"));
    if (stored) env.defaults->setString(kPin, *stored);
    TrustChallenge challenge{serverTrust, host, std::nullopt};
    // The leaf comes first and its issuer second; the digest is taken from the leaf. Rows without
    // a chain leave the field empty, which ends in cancel even with the right pin stored.
    if (withChain) challenge.certificateChain = QList<QByteArray>{"leaf certificate DER", "issuer"};
    QCOMPARE(int(evaluateSelfHostTrust(challenge, *env.defaults)), disposition);
  }

  void constantTimeComparison() {
    QVERIFY(constantTimeEquals("abc", "abc"));
    // The difference sits in the last byte and, in the next line, only in the length, so comparing
    // just a prefix would fail this test.
    QVERIFY(!constantTimeEquals("abc", "abd"));
    QVERIFY(!constantTimeEquals("abc", "abcd"));
  }
};

QTEST_GUILESS_MAIN(BackendModeTest)
#include "BackendModeTest.moc"
