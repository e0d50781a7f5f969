// The Integrations section: its groups per number of linked services and backend mode, the
// services' subtitles and the saved-songs summary as tables, and linking, choosing the default
// and unlinking over the real music coordinator with a scripted system music service and
// Spotify credentials in the test keychain.
#include <QTest>

#include "Data/V2DynamicAPI.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/ExternalSearchRoad.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "External/MacSpotifyPlaybackService.hpp"
#include "External/SearchServices.hpp"
#include "External/WebAuthSession.hpp"
#include "Platform/UserDefaults.hpp"
#include "Settings/IntegrationsSettings.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Stands in for the browser sign-in that the Spotify service takes. It reports a cancelled sign-in
// at once, so no window opens and no callback is waited for.
class NoSignIn : public WebAuthenticationSession {
 public:
  QCoro::Task<Result> authenticate(QUrl, QString) override { co_return Result{Outcome::cancelled, {}}; }
};

// Keeps two settings apart: `authorization` is the state reported now, `granted` is the answer the
// next request will get. Setting both lets a test play a user who agrees or refuses.
class ScriptedAppleMusic : public MusicProviderBackend {
 public:
  bool isAvailable() const override { return true; }
  Authorization currentAuthorization() const override { return authorization; }
  // Stores the answer before returning it, so currentAuthorization() agrees with it afterwards, as
  // it would with a system that remembers the choice.
  QCoro::Task<Authorization> requestAuthorization() override {
    authorization = granted;
    co_return granted;
  }
  QCoro::Task<bool> canPlayCatalogContent() override { co_return true; }
  QCoro::Task<std::vector<Song>> searchSongs(QString, int) override { co_return std::vector<Song>{}; }
  QCoro::Task<void> play(Song) override { co_return; }
  // Counts the calls, so the test can tell that unlinking paused the service.
  void pause() override { ++pauses; }
  Authorization authorization = Authorization::notDetermined;
  Authorization granted = Authorization::authorized;
  int pauses = 0;
};

// Fills the buffer with 0, 1, 2 and so on, starting again at 0 after 255, so runs are repeatable.
// Returning true reports success. For tests only, as the bytes are predictable.
bool fixedRandom(unsigned char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(i);
  return true;
}

// Reduces the rows to their provider names in order, for comparing with a plain list.
QStringList providersOf(const QVariantList& rows) {
  QStringList out;
  for (const QVariant& row : rows) out << row.toMap().value("provider").toString();
  return out;
}

}  // namespace

class IntegrationsSettingsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void groups_data() {
    QTest::addColumn<int>("linked");
    QTest::addColumn<bool>("selfHosted");
    QTest::addColumn<QStringList>("titles");
    // Two independent conditions shape the list: "Default Provider" needs two linked services,
    // since with fewer there is nothing to choose, and "Browser" needs self-host mode and comes
    // last.
    QTest::newRow("nothing linked") << 0 << false << QStringList{"Music Services", "Playback"};
    QTest::newRow("one linked") << 1 << false << QStringList{"Music Services", "Playback"};
    QTest::newRow("both linked") << 2 << false
                                 << QStringList{"Music Services", "Default Provider", "Playback"};
    QTest::newRow("self-hosted") << 0 << true << QStringList{"Music Services", "Playback", "Browser"};
    QTest::newRow("both, self-hosted")
        << 2 << true << QStringList{"Music Services", "Default Provider", "Playback", "Browser"};
  }
  void groups() {
    QFETCH(int, linked);
    QFETCH(bool, selfHosted);
    QFETCH(QStringList, titles);
    QCOMPARE(integrations::groupTitles(static_cast<size_t>(linked), selfHosted), titles);
  }

  void texts() {
    using integrations::playbackSummary;
    using integrations::providerSubtitle;
    // Without a provider in use the count decides the text: 0 or 1 linked asks for a link, 2 asks
    // for a choice. With a provider given, the text names it.
    QCOMPARE(playbackSummary(std::nullopt, 0),
             QStringLiteral("Link Spotify or Apple Music to play saved songs."));
    QCOMPARE(playbackSummary(std::nullopt, 1),
             QStringLiteral("Link Spotify or Apple Music to play saved songs."));
    QCOMPARE(playbackSummary(std::nullopt, 2),
             QStringLiteral("Choose the service Mivo should use by default."));
    QCOMPARE(playbackSummary(MacMusicProvider::appleMusic, 1),
             QStringLiteral("Mivo will use Apple Music for saved songs and Now Playing."));
    QCOMPARE(providerSubtitle(MacMusicProvider::spotify, true),
             QStringLiteral("Connected for playback and saved-library access."));
    QCOMPARE(providerSubtitle(MacMusicProvider::spotify, false),
             QStringLiteral("Use Spotify Premium to play and save songs."));
    // The text says "from Mivo only" because unlinking leaves the system's own permission in
    // place, as the message after unlinking explains too.
    QCOMPARE(providerSubtitle(MacMusicProvider::appleMusic, true),
             QStringLiteral("Connected. Unlink removes it from Mivo only."));
    QCOMPARE(providerSubtitle(MacMusicProvider::appleMusic, false),
             QStringLiteral("Use your Apple Music subscription to play and add songs."));
  }

  void linkingChoosingAndUnlinking() {
    Environment env;
    // The objects from here to the section are built on one another by reference, so each must be
    // declared after those it uses. They are destroyed in the opposite order.
    ExternalMetadataService lookup({*env.defaults, *env.secrets, env.identity, env.pool});
    V2DynamicAPI api(*env.client);
    ExternalSearchRoad road(*env.defaults, api, lookup);
    SpotifyService songs(road);
    NoSignIn auth;
    MacSpotifyPlaybackService spotify(
        {*env.defaults, api, lookup, env.keychain, env.pool, auth, fixedRandom});
    ScriptedAppleMusic apple;
    // Spotify was linked before; Apple Music is the stored default.
    int code = 0;
    // Placed in the test keychain before the link state is refreshed, so that Spotify is found
    // linked without a sign-in.
    env.keychain.add(QString::fromLatin1(kSpotifyPlaybackKeychainService),
                     QString::fromLatin1(kSpotifyPlaybackKeychainAccount),
                     SpotifyCredentials{QStringLiteral("a"), QStringLiteral("r"), 4e9}.encode(),
                     KeychainAccessibility::afterFirstUnlockThisDeviceOnly, &code);
    env.defaults->setString(QString::fromLatin1(kMusicDefaultProviderKey), QStringLiteral("appleMusic"));
    // The three functions at the end stand for nothing stored: the first gives no text, the second
    // no cached playback, and the third drops what it is handed.
    MacMusicCoordinator music(
        {*env.defaults, spotify, songs, apple,
         []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
         [](QString) -> QCoro::Task<std::optional<MacMusicPlaybackCache>> { co_return std::nullopt; },
         [](QString, const MacMusicPlaybackCache&) -> QCoro::Task<void> { co_return; }});
    // The link state is read asynchronously. Checks made before this has finished could see
    // Spotify as not linked.
    await(music.refreshLinkState());
    bool selfHosted = false;
    // The mode is asked for through a function over a local variable, so the test can switch it
    // later and the same section follows.
    IntegrationsSettings section(&music, [&selfHosted] { return selfHosted; });

    // One service linked: it plays saved songs although the stored default is the other one.
    QCOMPARE(section.groupTitles(), QStringList({"Music Services", "Playback"}));
    // The stored default, Apple Music, is not linked at this point, so the one linked service
    // takes its place.
    QCOMPARE(section.playbackSummary(),
             QStringLiteral("Mivo will use Spotify for saved songs and Now Playing."));
    // Spotify is the first row and Apple Music the last, which the front() and back() calls below
    // rely on.
    QVERIFY(section.providerRows().front().toMap().value("linked").toBool());

    // Linking the second makes it the default.
    await(section.toggle(MacMusicProvider::appleMusic));
    QCOMPARE(section.statusMessage(), QStringLiteral("Apple Music linked."));
    QVERIFY(!section.statusIsError());
    QCOMPARE(section.groupTitles(), QStringList({"Music Services", "Default Provider", "Playback"}));
    // The order of the rows is fixed: Spotify stays first although Apple Music has just become the
    // default.
    QCOMPARE(providersOf(section.defaultRows()), QStringList({"spotify", "appleMusic"}));
    QCOMPARE(section.defaultRows().back().toMap().value("detail").toString(),
             QStringLiteral("Default for playback and saving"));
    QVERIFY(section.providerRows().back().toMap().value("isDefault").toBool());

    // Choosing Spotify stores it and says so.
    section.setDefaultMusicProvider(QStringLiteral("spotify"));
    QCOMPARE(section.statusMessage(), QStringLiteral("Spotify is now the default."));
    // Reads the setting itself, not the section, to prove that the choice was stored and not just
    // shown.
    QCOMPARE(env.defaults->string(QString::fromLatin1(kMusicDefaultProviderKey)), QStringLiteral("spotify"));
    QCOMPARE(section.defaultRows().front().toMap().value("selected").toBool(), true);
    QCOMPARE(section.playbackSummary(),
             QStringLiteral("Mivo will use Spotify for saved songs and Now Playing."));

    // Unlinking: Apple Music only inside the application, Spotify's credentials forgotten.
    await(section.toggle(MacMusicProvider::appleMusic));
    QCOMPARE(section.statusMessage(),
             QStringLiteral(
                 "Apple Music unlinked in Mivo. Revoke system access in the desktop's privacy settings."));
    // Linking and choosing paused nothing; the single call comes from unlinking, so the service
    // does not play on afterwards.
    QCOMPARE(apple.pauses, 1);
    // The same call links or unlinks, depending on the present state. Spotify is linked here, so
    // this forgets it.
    await(section.toggle(MacMusicProvider::spotify));
    QCOMPARE(section.statusMessage(), QStringLiteral("Spotify unlinked."));
    QVERIFY(!section.statusIsError());
    // Asks the playback service itself, since a section that merely showed "unlinked" would still
    // leave the credentials in the keychain.
    QVERIFY(!await(spotify.hasCredentials()));
    QCOMPARE(section.playbackSummary(), QStringLiteral("Link Spotify or Apple Music to play saved songs."));
    QVERIFY(!section.hasActiveProvider());

    // A refused link is an error with the coordinator's words.
    apple.authorization = MusicProviderBackend::Authorization::notDetermined;
    // Both values have to be set: the earlier link left the scripted service authorized, and the
    // next request must meet an undecided state and be refused.
    apple.granted = MusicProviderBackend::Authorization::denied;
    await(section.toggle(MacMusicProvider::appleMusic));
    QVERIFY(section.statusIsError());
    // Compared with the coordinator's own message, so its wording can change without breaking this
    // test.
    QCOMPARE(section.statusMessage(), *music.errorMessage());

    // Self-host mode adds the browser key's group last; a new page has no status line.
    selfHosted = true;
    // No new section is built: the groups are worked out again from the mode at this call.
    QCOMPARE(section.groupTitles().back(), QStringLiteral("Browser"));
    section.pageShown();
    QCOMPARE(section.statusMessage(), QString());
  }

  void aMusicServiceMissingHereOffersNoLink() {
    Environment env;
    ExternalMetadataService lookup({*env.defaults, *env.secrets, env.identity, env.pool});
    V2DynamicAPI api(*env.client);
    ExternalSearchRoad road(*env.defaults, api, lookup);
    SpotifyService songs(road);
    NoSignIn auth;
    MacSpotifyPlaybackService spotify(
        {*env.defaults, api, lookup, env.keychain, env.pool, auth, fixedRandom});
    // Takes the place of the scripted service above and reports that Apple Music cannot be used
    // here.
    UnavailableMusicProviderBackend apple;
    MacMusicCoordinator music(
        {*env.defaults, spotify, songs, apple,
         []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
         [](QString) -> QCoro::Task<std::optional<MacMusicPlaybackCache>> { co_return std::nullopt; },
         [](QString, const MacMusicPlaybackCache&) -> QCoro::Task<void> { co_return; }});
    await(music.refreshLinkState());
    IntegrationsSettings section(&music, [] { return true; });
    const QVariantMap spotifyRow = section.providerRows().front().toMap();
    const QVariantMap appleRow = section.providerRows().back().toMap();
    // Spotify counts as available although no credentials were stored in this test: being
    // available and being linked are separate things.
    QVERIFY(spotifyRow.value("available").toBool());
    QVERIFY(!appleRow.value("available").toBool());
    // This text replaces the usual invitation to use a subscription, which would make no sense
    // where the service cannot be linked.
    QCOMPARE(appleRow.value("subtitle").toString(),
             QStringLiteral("Apple Music is not available on this computer."));
  }
};

QTEST_MAIN(IntegrationsSettingsTest)
#include "IntegrationsSettingsTest.moc"
