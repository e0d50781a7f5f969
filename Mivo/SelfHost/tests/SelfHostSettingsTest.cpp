// Launch settings, exposure rules, relay identity and the status texts, over temporary settings
// and an in-memory keychain (no server process).
#include <QSignalSpy>
#include <QTest>

#include "Data/BackendMode.hpp"
#include "SelfHost/CookieBrowsers.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostExitReason.hpp"
#include "SelfHostTestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using Mode = SelfHostLANExposure::Mode;

namespace {

// The keychain calls take QString account names, so both constants are converted once here. The
// relay identity test uses them to delete one half of the pair and to make adding the ID fail.
const QString kRelayIDAccount_ = QString::fromLatin1(kRelayIDAccount);
const QString kRelayTokenAccount_ = QString::fromLatin1(kRelayMacTokenAccount);

// Empty text passes, because all_of over nothing is true. The callers therefore compare the size
// first, so that an empty ID or token cannot get through.
bool onlyChars(const QString& text, const QString& alphabet) {
  return std::all_of(text.cbegin(), text.cend(), [&](QChar c) { return alphabet.contains(c); });
}

}  // namespace

// Qt Test runs each private slot as a test and feeds a slot from the one with the same name plus
// `_data`, so the two must be renamed together. QFETCH matches columns by name and type. Tests
// that need the services build their own SelfHostFixture, so stored settings, keychain items and
// fake host state do not carry over from one test or row to the next. Server output is played in
// by handing lines straight to the controller.
class SelfHostSettingsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // An empty `stored` means the setting was never written, and an empty `network` means no network
  // is joined. The test trusts "Home" before asking, so "Café" stands for a joined but untrusted
  // network.
  void exposureDecidesTheBindAddress_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("hasWiFi");
    QTest::addColumn<bool>("radioOn");
    QTest::addColumn<QString>("network");
    QTest::addColumn<bool>("allows");
    QTest::addColumn<QString>("text");
    const QString notListening =
        QStringLiteral("Not listening on this network — paired devices connect through Mivo Relay.");
    // This row has no Wi-Fi at all, which shows that "always" is decided without looking at the
    // network.
    QTest::newRow("always") << "always" << false << false << "" << true << "Listening on this network.";
    // The joined network is the trusted one here, so only the mode can be what keeps the server
    // off the network.
    QTest::newRow("never") << "never" << true << true << "Home" << false << notListening;
    // Unset and unrecognised values must not open the server to the network: if either fell back
    // to "always", joining "Café" would turn `allows` true.
    QTest::newRow("unset means trusted networks only")
        << "" << true << true << "Café" << false << notListening;
    QTest::newRow("unknown text means trusted networks only")
        << "sometimes" << true << true << "Café" << false << notListening;
    QTest::newRow("no Wi-Fi is not trusted")
        << "trustedNetworks" << false << false << "" << false << notListening;
    QTest::newRow("radio off is not trusted")
        << "trustedNetworks" << true << false << "" << false << notListening;
    QTest::newRow("not joined") << "trustedNetworks" << true << true << "" << false << notListening;
    QTest::newRow("untrusted network")
        << "trustedNetworks" << true << true << "Café" << false << notListening;
    // The list holds "Home" and the Wi-Fi reports "home". The match ignores case, and the sentence
    // shows the name as the Wi-Fi reports it, not as it was stored.
    QTest::newRow("trusted, other case")
        << "trustedNetworks" << true << true << "home" << true << "Listening — home is a trusted network.";
  }

  void exposureDecidesTheBindAddress() {
    QFETCH(QString, stored);
    QFETCH(bool, hasWiFi);
    QFETCH(bool, radioOn);
    QFETCH(QString, network);
    QFETCH(bool, allows);
    QFETCH(QString, text);
    SelfHostFixture fixture;
    // The key stays unwritten for the unset row, so that row tests a missing setting and not a
    // stored empty string.
    if (!stored.isEmpty()) fixture.env.defaults->setString(QString::fromLatin1(kLANExposureKey), stored);
    fixture.wifi->state = {hasWiFi, radioOn,
                           network.isEmpty() ? std::nullopt : std::optional<QString>(network)};
    auto& exposure = fixture.services->exposure();
    exposure.addTrustedNetwork(QStringLiteral("Home"));
    QCOMPARE(exposure.allowsLANNow(), allows);
    QCOMPARE(exposure.listeningText(), text);
    QCOMPARE(fixture.services->launchSettings().bindHost(),
             allows ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1"));
  }

  void trustedNetworksAndTheSeed() {
    SelfHostFixture fixture;
    auto& exposure = fixture.services->exposure();
    fixture.wifi->state = {true, true, QStringLiteral("Home")};
    exposure.seedDefault();
    QCOMPARE(exposure.current(), Mode::trustedNetworks);
    QVERIFY(exposure.trustedNetworks().isEmpty());  // the user trusts a network, not the seed
    // Seeding fills in a mode only where none was chosen. A second seed after the user picked
    // "always" has to leave that choice alone.
    exposure.setCurrent(Mode::always);
    exposure.seedDefault();
    QCOMPARE(exposure.current(), Mode::always);

    // Names are trimmed and compared without case when added: "  Home  " is stored as "Home", then
    // "HOME" counts as a duplicate and the first spelling stays. Removal ignores case in the same
    // way.
    exposure.addTrustedNetwork(QStringLiteral("  Home  "));
    exposure.addTrustedNetwork(QStringLiteral("HOME"));
    QCOMPARE(exposure.trustedNetworks(), QStringList{QStringLiteral("Home")});
    exposure.removeTrustedNetwork(QStringLiteral("hOmE"));
    QVERIFY(exposure.trustedNetworks().isEmpty());
    // Saving a whole list drops exact repeats only and keeps the order of first appearance. The
    // second "A" goes, while "b" and "B" both stay, unlike in addTrustedNetwork, where they would
    // count as one.
    exposure.saveTrustedNetworks(
        {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(exposure.trustedNetworks(),
             (QStringList{QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("B")}));
  }

  void relayIdentityIsMintedOnceAndNeverMadeUp() {
    SelfHostFixture fixture;
    auto& secrets = *fixture.env.secrets;
    const auto random = SelfHostSecretStore::systemRandom();
    const auto first = mintRelayIdentity(secrets, random);
    QVERIFY(first.identity);
    // 26 characters is the length unpadded base32 gives for 16 bytes: 128 bits at 5 bits a
    // character, rounded up. The 64 hex digits of the token below stand for 32 bytes.
    QCOMPARE(first.identity->relayID.size(), 26);
    QVERIFY(onlyChars(first.identity->relayID, QStringLiteral("abcdefghijklmnopqrstuvwxyz234567")));
    QCOMPARE(first.identity->macToken.size(), 64);
    QVERIFY(onlyChars(first.identity->macToken, QStringLiteral("0123456789abcdef")));
    // With both halves in the keychain, minting hands back the stored pair. The random source is
    // passed again, yet it must not lead to a new identity.
    QCOMPARE(mintRelayIdentity(secrets, random).identity, first.identity);

    // Writing nullopt deletes the item. Half a pair counts as no pair: the ID is still stored at
    // this point, but a new one is minted along with the new token.
    secrets.keychainWriteDelete(std::nullopt, kRelayTokenAccount_);
    const auto second = mintRelayIdentity(secrets, random);
    QVERIFY(second.identity && second.identity->relayID != first.identity->relayID);

    // Lower-case base32 without `=` padding. For "f" the bits are 01100110: the first five, 01100,
    // are 12 and give "m"; the remaining 110 is filled with zeros to 11000, which is 24 and gives
    // "y".
    QCOMPARE(relayBase32(QByteArray("foobar")), QStringLiteral("mzxw6ytboi"));
    QCOMPARE(relayBase32(QByteArray("f")), QStringLiteral("my"));

    // A pair the keychain will not keep is refused, not used.
    secrets.keychainWriteDelete(std::nullopt, kRelayIDAccount_);
    // The ID was deleted just before so that minting has to add one. With a complete pair still
    // stored, the call would return that pair and never meet the failing add.
    fixture.env.keychain.failAdds(kRelayIDAccount_, true);
    const auto refused = mintRelayIdentity(secrets, random);
    QVERIFY(!refused.identity);
    QCOMPARE(refused.failure,
             QStringLiteral(
                 "This computer could not keep its relay identity in the keychain. Remote access is off."));
    // The keychain works again from here, so the next refusal can come only from the random source
    // that reports false. The two causes have different sentences, and both leave remote access
    // off.
    fixture.env.keychain.failAdds(kRelayIDAccount_, false);
    const auto noRandom = mintRelayIdentity(secrets, [](unsigned char*, std::size_t) { return false; });
    QCOMPARE(noRandom.failure,
             QStringLiteral("This computer could not create a relay identity. Remote access is off."));
  }

  void relaySettings() {
    SelfHostFixture fixture;
    auto& defaults = *fixture.env.defaults;
    QVERIFY(!relaysettings::isEnabled(defaults));
    // An address of nothing but spaces counts as unset and yields the default instead of an empty
    // URL.
    defaults.setString(QString::fromLatin1(kRelayURLKey), QStringLiteral("   "));
    QCOMPARE(relaysettings::relayURL(defaults), QString::fromLatin1(kDefaultRelayURL));
    defaults.setString(QString::fromLatin1(kRelayURLKey), QStringLiteral(" https://relay.example.org// "));
    QCOMPARE(relaysettings::relayURL(defaults), QStringLiteral("https://relay.example.org/"));
  }

  // The advertised list is comma-separated `host=pinned` entries, the LAN address first and then
  // the host name with `.local` added. Either part may be missing, and a bad one is dropped
  // without taking the other with it.
  void hostNamesAndAdvertisedHosts_data() {
    QTest::addColumn<QString>("lan");
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("advertised");
    QTest::newRow("both") << "192.168.1.20"
                          << "studio"
                          << "192.168.1.20=pinned,studio.local=pinned";
    QTest::newRow("neither") << ""
                             << ""
                             << "";
    // A DNS label holds at most 63 characters, so a name of 64 is left out while the address
    // stays. The row with 63 characters covers the other side of the limit.
    QTest::newRow("64 characters") << "10.0.0.2" << QString(64, QLatin1Char('a')) << "10.0.0.2=pinned";
    // This row and the next two have no LAN address, so an unusable name leaves the whole list
    // empty. The name has to be a single valid label, because `.local` is appended to it.
    QTest::newRow("underscore") << ""
                                << "my_mac"
                                << "";
    QTest::newRow("dot") << ""
                         << "my.mac"
                         << "";
    QTest::newRow("trailing dash") << ""
                                   << "mac-"
                                   << "";
    QTest::newRow("63 characters") << "" << QString(63, QLatin1Char('b'))
                                   << QString(63, QLatin1Char('b')) + ".local=pinned";
    // A blank entry would be refused by the server: it is left out.
    QTest::newRow("blank address") << "  "
                                   << "mac"
                                   << "mac.local=pinned";
  }

  void hostNamesAndAdvertisedHosts() {
    QFETCH(QString, lan);
    QFETCH(QString, hostName);
    QFETCH(QString, advertised);
    SelfHostFixture fixture;
    // Only an empty cell becomes "no address". The two spaces of the "blank address" row reach the
    // code as a present but blank value, which is a separate case from nullopt.
    fixture.hostInfo->lan = lan.isEmpty() ? std::nullopt : std::optional<QString>(lan);
    fixture.hostInfo->hostName = hostName.isEmpty() ? std::nullopt : std::optional<QString>(hostName);
    QCOMPARE(fixture.services->launchSettings().advertisedHosts(), advertised);
  }

  // Each start failure the server writes names its port or setting in the window's words;
  // anything else is left to the generic sentence.
  void exitReasonsNameThePortOrTheSetting_data() {
    // `start` must open the message and `names` may stand anywhere in it, so the wording between
    // them can change without touching the rows. `settingRefused` separates a setting the server
    // rejected from a failure of another kind, such as a port in use.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("settingRefused");
    QTest::newRow("one port") << "Error: NoPortAvailable([8675])"
                              << "Port 8675 is in use by another program"
                              << "sport = :8675" << false;
    // With several ports the sentence turns plural and joins the last one with "and". The advice
    // differs too: this row looks for MIVO_PORT, while the single-port row looks for a filter on
    // that port number.
    QTest::newRow("the ladder") << "Error: NoPortAvailable([8675, 18675, 28675])"
                                << "Ports 8675, 18675 and 28675 are all in use by other programs"
                                << "MIVO_PORT" << false;
    // The address is taken out of the nested, quoted error text and set in typographic quotes. The
    // message also names the place in the settings window where the user can change it.
    QTest::newRow("plain http off this machine")
        << "Error: Config(AiEndpointPlainHttpOffLoopback(\"http://192.168.1.9:1234/v1\"))"
        << "Your library\u2019s server refused to start: it cannot use the AI endpoint "
           "\u201chttp://192.168.1.9:1234/v1\u201d"
        << "Settings \u25b8 AI & CLI \u25b8 Server URL" << true;
    QTest::newRow("not a web address") << "Error: Config(AiEndpointScheme(\"ftp://x\"))"
                                       << "Your library\u2019s server refused to start: it cannot use the AI "
                                          "endpoint \u201cftp://x\u201d"
                                       << "Server URL" << true;
    // The error carries only the bind address, so the message has to name what can lead to it: the
    // MIVO_TLS variable and the "Accept direct connections" setting.
    QTest::newRow("plain http off loopback") << "Error: Config(PlaintextOffLoopback(0.0.0.0))"
                                             << "Your library\u2019s server refused to start: MIVO_TLS"
                                             << "Accept direct connections" << true;
    QTest::newRow("advertised host") << "Error: AdvertisedHostMode(\"x=bogus\")"
                                     << "Your library\u2019s server refused to start: it cannot use the "
                                        "address \u201cx=bogus\u201d"
                                     << "MIVO_ADVERTISE_HOSTS" << true;
    QTest::newRow("pairing token") << "Error: Config(PairingTokenTooShort)"
                                   << "Your library\u2019s server refused to start: the pairing token"
                                   << "keyring" << true;
    // Here the error is one quoted string with no variant name. Its text is passed on with the
    // backquotes kept and the closing quote removed, so "got `x`" is followed directly by the full
    // stop.
    QTest::newRow("an option") << "Error: \"--bind needs an IP address (or localhost/any), got `x`\""
                               << "Your library\u2019s server refused to start: a setting in Mivo\u2019s "
                                  "environment is not usable: --bind needs"
                               << "got `x`." << true;
    // Store and certificate failures keep the server's own detail, which names the cause or the
    // file. No setting was refused in them, so the flag is false.
    QTest::newRow("the store")
        << "Error: Store(\"could not open the Mivo server store: database key rejected: it does not open\")"
        << "Your library\u2019s server could not open the library: could not open the Mivo server store"
        << "database key rejected" << false;
    QTest::newRow("its certificate") << "Error: Tls(Corrupt(\"/d/tls/server-key.pem: no PEM private key\"))"
                                     << "Your library\u2019s server could not load its certificate"
                                     << "server-key.pem" << false;
  }
  void exitReasonsNameThePortOrTheSetting() {
    QFETCH(QString, line);
    QFETCH(QString, start);
    QFETCH(QString, names);
    QFETCH(bool, settingRefused);
    const auto reason = selfHostExitReason(line);
    // QVERIFY leaves the test function when it fails, so the dereferences below are reached only
    // with a value present.
    QVERIFY(reason.has_value());
    QVERIFY2(reason->message.startsWith(start), qPrintable(reason->message));
    QVERIFY2(reason->message.contains(names), qPrintable(reason->message));
    QCOMPARE(reason->settingRefused, settingRefused);
  }
  void otherLinesHaveNoExitReason() {
    // The Bind line shows that the "Error:" prefix alone is not enough: an error of a kind that is
    // not recognised must give no reason rather than a wrong one. The other lines are empty text
    // and ordinary log output.
    for (const char* line : {"", "hardened: 2 path(s) under the data dir set to owner-only",
                             "Error: Bind(Os { code: 13, message: \"Permission denied\" })",
                             "mivo-zuvaduv: parent 4 exited; shutting down"})
      QVERIFY2(!selfHostExitReason(QString::fromUtf8(line)), line);
    // The tail keeps the last whole line, across pieces, and passes every byte on.
    SelfHostErrorTail tail;
    // The first piece ends in the middle of a line, so only "first line" is complete and the rest
    // waits for more input.
    tail.append("first line\nError: NoPortAv");
    QCOMPARE(tail.lastLine, QStringLiteral("first line"));
    // This piece completes the waiting line. The second newline ends an empty line, which must not
    // replace the error, since that is the line the exit reason is read from.
    tail.append("ailable([9])\n\n");
    QCOMPARE(tail.lastLine, QStringLiteral("Error: NoPortAvailable([9])"));
  }

  void aiEndpointAndItsSentence() {
    SelfHostFixture fixture;
    auto& defaults = *fixture.env.defaults;
    auto& launch = fixture.services->launchSettings();
    QCOMPARE(launch.daemonAIEndpoint(), std::nullopt);
    QVERIFY(launch.computeAIAvailability().startsWith(QStringLiteral("Not configured — turn on")));
    selfhost::writeBool(defaults, QString::fromLatin1(kCompanionEnabledKey), true);
    // A blank address falls back to LM Studio on this machine, so turning the companion on is
    // enough to get an endpoint.
    defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey), QStringLiteral("   "));
    QCOMPARE(launch.daemonAIEndpoint(), QStringLiteral("http://127.0.0.1:1234/v1"));
    QCOMPARE(launch.computeAIAvailability(), QStringLiteral("LM Studio (http://127.0.0.1:1234/v1)"));
    // The host and port are the same as in the default that was just accepted. Only the scheme
    // differs, and https is enough to withhold the endpoint.
    defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey), QStringLiteral("https://127.0.0.1:1234/v1"));
    QCOMPARE(launch.daemonAIEndpoint(), std::nullopt);
    QVERIFY(launch.computeAIAvailability().startsWith(
        QStringLiteral("Not configured — the LM Studio server address")));
    // What the server would skip is not handed to it; the sentence names the setting and its value.
    for (const char* address :
         {"http://192.168.1.9:1234/v1", "http://localhost.example/v1", "http://[::2]/v1"}) {
      // Each address tests one shortcut a loopback check might take: a private LAN address is
      // still another machine, "localhost.example" merely begins with "localhost", and ::2 is not
      // the IPv6 loopback ::1.
      defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey), QString::fromLatin1(address));
      QCOMPARE(launch.daemonAIEndpoint(), std::nullopt);
      QVERIFY2(launch.computeAIAvailability().contains(
                   QStringLiteral("Settings \u25b8 AI & CLI \u25b8 Server URL (\u201c") +
                   QString::fromLatin1(address) + QStringLiteral("\u201d)")),
               qPrintable(launch.computeAIAvailability()));
    }
    for (const char* address :
         {"http://localhost:1234/v1", "http://127.0.0.2:1234/v1", "http://[::1]:1234/v1"}) {
      defaults.setString(QString::fromLatin1(kLMStudioBaseURLKey), QString::fromLatin1(address));
      QCOMPARE(launch.daemonAIEndpoint(), QString::fromLatin1(address));
    }
    // The address stored last is still a valid one, so the new sentence comes from the provider
    // alone.
    defaults.setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("onDevice"));
    QCOMPARE(launch.computeAIAvailability(),
             QStringLiteral("Not configured — the on-device model is not ready."));
  }

  void thePlanCarriesSecretsOnStandardInputOnly() {
    SelfHostFixture fixture;
    auto& defaults = *fixture.env.defaults;
    auto& launch = fixture.services->launchSettings();
    // The token is put into this process's own environment to show that the plan does not pass an
    // inherited secret on to the server.
    qputenv("MIVO_PAIRING_TOKEN", "inherited-secret");
    // One character short of the 64 a token needs, so building the plan has to replace it.
    fixture.env.secrets->keychainWriteDelete(QString(63, QLatin1Char('a')),
                                             QString::fromLatin1(kPairingTokenAccount));
    SelfHostLaunchRefusal refusal;
    const auto plan = launch.makePlan({QStringLiteral("/opt/mivo-zuvaduv"), false}, 4242, &refusal);
    // Unset before the first check: a failing QVERIFY returns at once and would leave the variable
    // behind for the tests that follow.
    qunsetenv("MIVO_PAIRING_TOKEN");
    QVERIFY(plan);
    const QString token = *fixture.env.secrets->pairingToken();
    QCOMPARE(token.size(), 64);  // a 63-character token was replaced
    // Other processes can often read a command line, so it carries only the `--secrets-stdin`
    // switch and no secret. The bind address is loopback because no exposure mode was stored.
    QCOMPARE(plan->arguments,
             (QStringList{QStringLiteral("--data-dir"), launch.dataDirectory(), QStringLiteral("--bind"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("--secrets-stdin")}));
    // Secrets go over as one NAME=value line each. Comparing the whole input also proves that no
    // DATABASE_KEY line is sent while encryption is off.
    QCOMPARE(plan->standardInput, "PAIRING_TOKEN=" + token.toUtf8() + "\n");
    const auto& env = plan->environment;
    QVERIFY(!env.contains(QStringLiteral("MIVO_PAIRING_TOKEN")));
    // The 4242 passed to makePlan reaches the server as the process ID of its parent.
    QCOMPARE(env.value(QStringLiteral("MIVO_PARENT_PID")), QStringLiteral("4242"));
    QCOMPARE(env.value(QStringLiteral("MIVO_BACKUP_DIR")),
             launch.dataDirectory() + QStringLiteral("/backup"));
    // No bridge listens here: the server is pointed at no port that may be another's.
    QVERIFY(!env.contains(QStringLiteral("MIVO_EXTERNAL_ENDPOINT")));
    QCOMPARE(env.value(QStringLiteral("MIVO_EMBEDDINGS")), QStringLiteral("off"));
    QCOMPARE(env.value(QStringLiteral("MIVO_RELAY_ID")), QString());
    QVERIFY(env.contains(QStringLiteral("MIVO_ALLOWED_HOSTS")));
    QVERIFY(!env.contains(QStringLiteral("MIVO_AI_ENDPOINT")));

    // Semantic search on leaves the variable out; encryption on hands the key over.
    selfhost::writeBool(defaults, QString::fromLatin1(kEmbeddingsKey), true);
    selfhost::writeBool(defaults, QString::fromLatin1(kEncryptLibraryKey), true);
    // Encryption is switched on, but no key exists yet. The plan is still made and simply has no
    // DATABASE_KEY line, so building a plan does not create the key.
    const auto noKey = launch.makePlan({QStringLiteral("/opt/mivo-zuvaduv"), true}, 1, &refusal);
    QVERIFY(noKey && !noKey->standardInput.contains("DATABASE_KEY"));
    QVERIFY(!noKey->environment.contains(QStringLiteral("MIVO_EMBEDDINGS")));
    // Asking the secret store creates the key, which is why the plan made after this call carries
    // it and the one before did not.
    const auto key = fixture.env.secrets->libraryEncryptionKey();
    const auto keyed = launch.makePlan({QStringLiteral("/opt/mivo-zuvaduv"), true}, 1, &refusal);
    QVERIFY(keyed->standardInput.endsWith("\nDATABASE_KEY=" + key->toUtf8() + "\n"));
    QCOMPARE(keyed->values.databaseKey, *key);

    // Without the application's tool search the server gets no yt-dlp; the cookie browser is the
    // one yt-dlp can read here, never a browser without a build on this system.
    QCOMPARE(keyed->environment.value(QStringLiteral("MIVO_YTDLP_PATH"), QStringLiteral("unset")), QString());
    // The fallback "unset" tells a missing variable from one that is present but empty. For "arc"
    // and "none" the variable has to be present and empty, as MIVO_YTDLP_PATH is above.
    for (const auto& [stored, handed] : {std::pair{"firefox", "firefox"}, {"arc", ""}, {"none", ""}}) {
      defaults.setString(QString::fromLatin1(kCookieBrowserKey), QString::fromLatin1(stored));
      const auto cookies = launch.makePlan({QStringLiteral("/opt/mivo-zuvaduv"), true}, 1, &refusal);
      QCOMPARE(
          cookies->environment.value(QStringLiteral("MIVO_YTDLP_COOKIES_BROWSER"), QStringLiteral("unset")),
          QString::fromLatin1(handed));
    }
  }

  // Every browser's names and whether yt-dlp reads it here come from one row: the stored value
  // reads back as the browser, the picker and the notice name it, and a browser without a build on
  // this system is never handed to yt-dlp.
  void everyCookieBrowserHasItsNames_data() {
    QTest::addColumn<SelfHostCookieBrowser>("browser");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("appName");
    QTest::addColumn<bool>("readHere");
    using B = SelfHostCookieBrowser;
    // "none" is a stored choice like the browsers, but it has no application name and nothing to
    // hand to yt-dlp.
    QTest::newRow("none") << B::none << "none"
                          << "Don't use cookies"
                          << "" << false;
    // The label and the application name are separate texts: Chrome, Brave and Edge have a longer
    // application name, while the other browsers use the same word for both.
    QTest::newRow("chrome") << B::chrome << "chrome"
                            << "Chrome"
                            << "Google Chrome" << true;
    QTest::newRow("brave") << B::brave << "brave"
                           << "Brave"
                           << "Brave Browser" << true;
    QTest::newRow("edge") << B::edge << "edge"
                          << "Edge"
                          << "Microsoft Edge" << true;
    QTest::newRow("firefox") << B::firefox << "firefox"
                             << "Firefox"
                             << "Firefox" << true;
    QTest::newRow("safari") << B::safari << "safari"
                            << "Safari"
                            << "Safari" << false;
    QTest::newRow("arc") << B::arc << "arc"
                         << "Arc"
                         << "Arc" << false;
    QTest::newRow("dia") << B::dia << "dia"
                         << "Dia"
                         << "Dia" << false;
    QTest::newRow("vivaldi") << B::vivaldi << "vivaldi"
                             << "Vivaldi"
                             << "Vivaldi" << true;
  }
  void everyCookieBrowserHasItsNames() {
    QFETCH(SelfHostCookieBrowser, browser);
    QFETCH(QString, raw);
    QFETCH(QString, label);
    QFETCH(QString, appName);
    QFETCH(bool, readHere);
    QCOMPARE(cookieBrowserRawValue(browser), raw);
    QCOMPARE(cookieBrowserFromRawValue(raw), browser);
    QCOMPARE(cookieBrowserLabel(browser), label);
    QCOMPARE(cookieBrowserAppName(browser), appName);
    // A browser that can be read here is passed under its stored name. The others give no argument
    // at all rather than an empty one.
    QCOMPARE(ytdlpBrowserArgument(browser), readHere ? std::optional(raw) : std::nullopt);
    QVERIFY(std::count(allCookieBrowsers().cbegin(), allCookieBrowsers().cend(), browser) == 1);
  }
  void cookieBrowserListHoldsEveryRowOnce() {
    // Together with the count of one checked for each row above, this size proves that the list
    // holds exactly the nine browsers in the table. A new browser needs a row there and a higher
    // number here.
    QCOMPARE(allCookieBrowsers().size(), std::size_t{9});
    // The lookup is case-sensitive and takes stored values, not labels. Empty text gives no
    // browser at all, which is not the same as the browser "none".
    QVERIFY(!cookieBrowserFromRawValue(QStringLiteral("Chrome")));
    QVERIFY(!cookieBrowserFromRawValue(QString()));
  }

  // A relay address the relay client refuses (plain text to another machine, no host) is not
  // handed to the server, so neither the server nor the pairing code advertises it.
  void aRefusedRelayIsNotAdvertised_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://relay.example.org" << true;
    // Unencrypted http and ws are accepted only where the traffic stays on this machine. The same
    // schemes are refused below for another host and for a LAN address.
    QTest::newRow("plain to this machine") << "http://127.0.0.1:8080" << true;
    QTest::newRow("plain ws to localhost") << "ws://localhost:9000" << true;
    QTest::newRow("plain to another machine") << "http://relay.example.org" << false;
    QTest::newRow("plain ws to a LAN address") << "ws://192.168.1.5:9000" << false;
    // The scheme alone would be fine, so this row makes sure that a missing host is checked
    // separately.
    QTest::newRow("no host") << "https://" << false;
  }

  void aRefusedRelayIsNotAdvertised() {
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    SelfHostFixture fixture;
    auto& defaults = *fixture.env.defaults;
    // The relay is switched on in every row, so the address alone decides whether it is
    // advertised.
    selfhost::writeBool(defaults, QString::fromLatin1(kRelayEnabledKey), true);
    defaults.setString(QString::fromLatin1(kRelayURLKey), address);
    QCOMPARE(relaysettings::acceptedRelayURL(defaults).has_value(), accepted);
    fixture.env.secrets->keychainWriteDelete(QString(64, QLatin1Char('a')),
                                             QString::fromLatin1(kPairingTokenAccount));
    SelfHostLaunchRefusal refusal;
    const auto plan = fixture.services->launchSettings().makePlan(
        {QStringLiteral("/opt/mivo-zuvaduv"), false}, 1, &refusal);
    QVERIFY(plan);
    // The ID and the URL must come and go together. If only one were held back, the server would
    // be given half of a relay configuration.
    QCOMPARE(plan->environment.value(QStringLiteral("MIVO_RELAY_ID")).isEmpty(), !accepted);
    QCOMPARE(plan->environment.value(QStringLiteral("MIVO_RELAY_URL")).isEmpty(), !accepted);
  }

  void launchValuesThatRestartTheServer() {
    SelfHostFixture fixture;
    auto& defaults = *fixture.env.defaults;
    auto& launch = fixture.services->launchSettings();
    // A copy taken before any change, with the relay off. Later readings are compared with it,
    // because a difference in these values is what calls for a restart.
    const SelfHostLaunchValues before = launch.currentValues();
    defaults.setString(QString::fromLatin1(kRelayURLKey), QStringLiteral("https://elsewhere.example"));
    QCOMPARE(launch.currentValues(), before);  // the relay URL alone restarts nothing
    selfhost::writeBool(defaults, QString::fromLatin1(kRelayEnabledKey), true);
    QVERIFY(launch.currentValues() != before);
    // Nothing minted an identity before in this fixture, so switching the relay on is what brings
    // the 26-character ID into the values.
    QCOMPARE(launch.currentValues().relayID.size(), 26);
  }

  void statusTexts() {
    SelfHostFixture fixture;
    auto& controller = fixture.services->controller();
    QCOMPARE(controller.statusText(), QStringLiteral("Not running."));
    // Sizes use decimal gigabytes and show two digits here: 1,234,567,890 bytes become 1.2 GB and
    // 12,600,000,000 become 13 GB.
    controller.handleOutputLine(QStringLiteral(
        "{\"event\":\"embeddings\",\"state\":\"downloading\",\"bytes\":1234567890,\"total\":12600000000}"));
    QCOMPARE(controller.embeddingsText(), QStringLiteral("Downloading the model (1.2 GB / 13 GB)…"));
    // A total of 0 is treated as unknown and not kept as a number, so no progress is shown against
    // a size of nothing.
    controller.handleOutputLine(
        QStringLiteral("{\"event\":\"embeddings\",\"state\":\"downloading\",\"bytes\":5,\"total\":0}"));
    QCOMPARE(controller.embeddingsState().total, std::nullopt);
    // A reason made only of spaces counts as no reason, and the general sentence is shown instead.
    controller.handleOutputLine(
        QStringLiteral("{\"event\":\"embeddings\",\"state\":\"failed\",\"reason\":\"   \"}"));
    QCOMPARE(controller.embeddingsText(), QStringLiteral("Off — the local model could not be loaded"));
    // An unknown state is ignored, so the failure from the line before stays in place.
    controller.handleOutputLine(QStringLiteral("{\"event\":\"embeddings\",\"state\":\"sideways\"}"));
    QCOMPARE(controller.embeddingsState().kind, SelfHostServerController::EmbeddingsState::Kind::failed);

    // Semantic search off: no warning at all; on: below 4 GB warns, measured once per 30 s.
    fixture.hostInfo->freeBytes = 3'999'999'999LL;
    // The free space is already one byte under the limit, so only the setting keeps the warning
    // away. The disk is not even measured here, as the single read counted at the end shows.
    QCOMPARE(controller.diskSpaceWarning(), std::nullopt);
    selfhost::writeBool(*fixture.env.defaults, QString::fromLatin1(kEmbeddingsKey), true);
    QCOMPARE(controller.diskSpaceWarning(),
             QStringLiteral(
                 "Only 4.0 GB free on this disk — the model needs about 2.3 GB plus room to unpack. Free "
                 "some space or turn semantic search off."));
    QCOMPARE(fixture.hostInfo->lastCapacityPath, QDir::homePath());  // the data folder does not exist yet
    // Exactly 4,000,000,000 bytes would no longer warn if measured now. The warning stays because
    // the earlier reading is reused, and the count of one read confirms it.
    fixture.hostInfo->freeBytes = 4'000'000'000LL;
    QVERIFY(controller.diskSpaceWarning().has_value());  // cached
    QCOMPARE(fixture.hostInfo->capacityReads, 1);
  }

  void readyLinesAndOutputLines() {
    SelfHostFixture fixture;
    fixture.hostInfo->lan = QStringLiteral("192.168.1.20");
    fixture.hostInfo->hostName = QStringLiteral("studio");
    auto& controller = fixture.services->controller();
    SelfHostLineBuffer buffer;
    // Output can arrive cut at any byte. Nothing is returned until a newline completes the line,
    // so half a JSON object never reaches the controller.
    QCOMPARE(buffer.append("{\"ev"), QStringList());
    const QStringList lines =
        buffer.append("ent\":\"ready\",\"url\":\"https://0.0.0.0:18675\"}\r\n{\"x\":1}");
    // Only the first object was ended by a newline. The second stays in `pending`, which is
    // checked further down.
    QCOMPARE(lines.size(), 1);
    controller.handleOutputLine(lines.first());
    QCOMPARE(controller.status().url, QUrl(QStringLiteral("https://127.0.0.1:18675")));
    QCOMPARE(fixture.env.defaults->string(QString::fromLatin1(kSelfHostedBaseURLKey)),
             QStringLiteral("https://127.0.0.1:18675/v2"));
    // The ready line had no fingerprint, so none is stored, and the pairing hosts below carry
    // "none".
    QVERIFY(!fixture.env.defaults->string(QString::fromLatin1(kSelfHostedFingerprintKey)));
    const auto& payload = *controller.pairingPayload();
    QCOMPARE(payload.hosts,
             (QList<SelfHostRemoteHost>{{QStringLiteral("192.168.1.20:18675"), QStringLiteral("none")},
                                        {QStringLiteral("studio.local:18675"), QStringLiteral("none")}}));
    QCOMPARE(payload.name, QStringLiteral("Studio Mac"));
    QCOMPARE(buffer.pending, QByteArray("{\"x\":1}"));

    // The text has no scheme, so it is not a usable URL. The line is dropped and the last good
    // address stays.
    controller.handleOutputLine(QStringLiteral("{\"event\":\"ready\",\"url\":\"127.0.0.1\"}"));
    QCOMPARE(controller.status().url,
             QUrl(QStringLiteral("https://127.0.0.1:18675")));  // no usable url: unchanged
    // A URL without a port gets 8675, and its http scheme is kept.
    controller.handleOutputLine(
        QStringLiteral("{\"event\":\"ready\",\"url\":\"http://0.0.0.0\",\"fingerprint\":\"ff\"}"));
    QCOMPARE(controller.status().url, QUrl(QStringLiteral("http://127.0.0.1:8675")));
  }

  void publicationFollowsPairingScreensAndExposure() {
    SelfHostFixture fixture;
    auto& controller = fixture.services->controller();
    auto* publisher = fixture.publisher;
    fixture.env.defaults->setString(QString::fromLatin1(kLANExposureKey), QStringLiteral("always"));
    // The request is counted although nothing can be published yet. That is why the ready line
    // below publishes without a second call.
    controller.beginPairingDiscovery();  // before any ready line: nothing to publish
    QVERIFY(!publisher->published);
    controller.handleOutputLine(
        QStringLiteral("{\"event\":\"ready\",\"url\":\"https://0.0.0.0:18675\",\"fingerprint\":\"ab12\"}"));
    QVERIFY(publisher->published);
    QCOMPARE(publisher->published->type, QStringLiteral("_mivo-v2._tcp."));
    QCOMPARE(publisher->published->name, QStringLiteral("Mivo"));
    QCOMPARE(publisher->published->port, 18675);
    // The TXT record carries the fingerprint from the ready line, so a device that finds the
    // service receives it with the record.
    QCOMPARE(publisher->published->txt,
             (QList<QPair<QString, QByteArray>>{{QStringLiteral("v"), "1"}, {QStringLiteral("fp"), "ab12"}}));
    // Open pairing screens are counted: this makes two, the first end leaves one and the service
    // stays up, and the second end withdraws it.
    controller.beginPairingDiscovery();
    controller.endPairingDiscovery();
    QVERIFY(publisher->published);  // one screen still open
    controller.endPairingDiscovery();
    QVERIFY(!publisher->published);
    // One end too many must stop at 0. At -1, the next begin would only bring the count back to 0
    // and publish nothing.
    controller.endPairingDiscovery();
    QCOMPARE(controller.pairingDiscoveryDepth(), 0);
    controller.stop();
    controller.beginPairingDiscovery();  // the last ready line is remembered
    QVERIFY(publisher->published);
    // Closing this screen brings the count back to 0, so the begin below is a fresh start that has
    // to look at the exposure again. With "never" it publishes nothing, although a ready line is
    // remembered.
    controller.endPairingDiscovery();
    fixture.env.defaults->setString(QString::fromLatin1(kLANExposureKey), QStringLiteral("never"));
    controller.beginPairingDiscovery();
    QVERIFY(!publisher->published);
  }

  void backendSwitchWaitsForConfirmation() {
    SelfHostFixture fixture;
    auto& settings = fixture.services->settings();
    auto& defaults = *fixture.env.defaults;
    // The executable path points to a file that does not exist, so no real server can start during
    // the test.
    fixture.useExecutable(fixture.data.filePath(QStringLiteral("missing")));
    settings.requestBackendSwitch(true);  // already self-hosted: nothing happens
    QCOMPARE(settings.pendingSwitchTo(), QString());
    // A request only records the pending mode. Neither the stored mode nor the mark that the user
    // chose one changes until the switch is confirmed, so cancelling has nothing to undo.
    settings.requestBackendSwitch(false);
    QCOMPARE(settings.pendingSwitchTo(), QStringLiteral("cloud"));
    settings.cancelBackendSwitch();
    QCOMPARE(defaults.string(QString::fromLatin1(kBackendModeKey)), QStringLiteral("self_hosted"));
    QVERIFY(!defaults.string(QStringLiteral("backend.modeChosen")));
    settings.requestBackendSwitch(false);
    settings.confirmBackendSwitch();
    QCOMPARE(defaults.string(QString::fromLatin1(kBackendModeKey)), QStringLiteral("cloud"));
    QCOMPARE(defaults.string(QStringLiteral("backend.modeChosen")), QStringLiteral("true"));
    QCOMPARE(fixture.services->controller().status().kind, SelfHostServerController::Status::Kind::stopped);
  }

  void aFailedKeychainWriteIsReported() {
    SelfHostFixture fixture;
    auto& settings = fixture.services->settings();
    // The add is made to fail for the library key only, and the setting must then stay off. A
    // library marked as encrypted without a stored key would have nothing to be opened with.
    fixture.env.keychain.failAdds(QString::fromLatin1(kDatabaseKeyAccount), true);
    {
      // The spy has to exist before confirmEncryption, or a signal sent during the call would be
      // missed. QTRY_COMPARE runs the event loop while it waits, so a later signal counts too.
      // Each attempt has its own spy and starts from zero.
      QSignalSpy settled(&settings, &SelfHostSettingsModel::encryptionSettled);
      settings.confirmEncryption();
      QTRY_COMPARE(settled.size(), 1);
    }
    QVERIFY(!settings.encryptLibrary());
    QCOMPARE(settings.encryptionError(),
             QStringLiteral("Could not store the library key in the keychain. The library stays as it is."));
    fixture.env.keychain.failAdds(QString::fromLatin1(kDatabaseKeyAccount), false);
    {
      QSignalSpy settled(&settings, &SelfHostSettingsModel::encryptionSettled);
      settings.confirmEncryption();
      QTRY_COMPARE(settled.size(), 1);
    }
    QVERIFY(settings.encryptLibrary());
    // The accessibility is part of what is checked: the key is readable once the device has been
    // unlocked after a start, and it does not move to another device.
    QCOMPARE(fixture.env.keychain.accessibilityOf(QString::fromLatin1(kSelfHostKeychainService),
                                                  QString::fromLatin1(kDatabaseKeyAccount)),
             KeychainAccessibility::afterFirstUnlockThisDeviceOnly);
  }
};

QTEST_MAIN(SelfHostSettingsTest)
#include "SelfHostSettingsTest.moc"
