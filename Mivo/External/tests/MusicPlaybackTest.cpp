// Spotify playback and the music coordinator: PKCE values and the authorize address, token
// lifetimes, the browser sign-in against stubs (own Spotify keys in self-host mode), the
// keychain link written before the old one goes, player commands and their status texts, and
// the coordinator's provider rules, playback and per-account record with a fake system music
// service.
#include <qcoro/qcorotimer.h>
#include <QTest>
#include <QUrlQuery>

#include "Data/V2DynamicAPI.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "External/MacSpotifyPlaybackService.hpp"
#include "External/SearchServices.hpp"
#include "External/WebAuthSession.hpp"
#include "ExternalStubs.hpp"

using namespace mivo;
using namespace mivo::testing;
using json = nlohmann::json;

namespace {

// Answers the sign-in page with a callback made by `respond` from the authorize address.
class FakeAuth : public WebAuthenticationSession {
 public:
  // Records the request and answers at once from respond. The count goes up before the answer is
  // made, so cancelled and refused sessions are counted as well.
  QCoro::Task<Result> authenticate(QUrl url, QString scheme) override {
    ++sessions;
    lastURL = url;
    lastScheme = scheme;
    co_return respond(url);
  }
  // The state is copied from the authorize address because the service refuses a callback whose
  // state differs from the one it sent. Tests replace this function to produce the failing
  // callbacks.
  std::function<Result(const QUrl&)> respond = [](const QUrl& url) {
    const QString state = QUrlQuery(url).queryItemValue(QStringLiteral("state"));
    return Result{Outcome::callback,
                  QUrl(QStringLiteral("mivo://spotify-auth?code=the-code&state=") + state)};
  };
  // Lets a test prove that a sign-in ended before the browser was opened.
  int sessions = 0;
  QUrl lastURL;
  QString lastScheme;
};

// A system music service whose answers the test sets through its fields, and which records
// searches, played songs, pauses and permission requests. Asking for permission returns granted
// but leaves authorization as it was, so a test that needs both to agree has to set both.
class FakeAppleMusic : public MusicProviderBackend {
 public:
  bool isAvailable() const override { return true; }
  Authorization currentAuthorization() const override { return authorization; }
  QCoro::Task<Authorization> requestAuthorization() override {
    ++requests;
    // Without this suspension the request would finish inside the call that started it, and a test
    // could not observe a connection still in progress.
    if (holdsRequest) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return granted;
  }
  QCoro::Task<bool> canPlayCatalogContent() override { co_return catalog; }
  QCoro::Task<std::vector<Song>> searchSongs(QString term, int limit) override {
    searches.append(term);
    Q_UNUSED(limit);
    const std::vector<Song> found = songs;  // a copy: the member stays for the next search
    co_return found;
  }
  QCoro::Task<void> play(Song song) override {
    played.append(song.id);
    co_return;
  }
  void pause() override { ++pauses; }
  // What the system reports now; granted below is what a permission request will answer.
  Authorization authorization = Authorization::authorized;
  Authorization granted = Authorization::authorized;
  // Whether the account may play catalog songs; false produces the missing-subscription failure.
  bool catalog = true;
  std::vector<Song> songs{{QStringLiteral("s1"), QStringLiteral("One")}};
  QStringList searches, played;
  int pauses = 0;
  int requests = 0;
  bool holdsRequest = false;
};

// A fixed pattern in place of random bytes, so that sign-in values are the same on every run: byte
// i is i * 37 + 11 modulo 256, giving 11, 48, 85 and, at i = 7, 270 - 256 = 14.
bool secureRandom(unsigned char* out, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(i * 37 + 11);
  return true;
}

// The external fixture set up for self-host mode with the user's own Spotify keys, plus stub
// routes for tokens, the player and song search. The base class is built first, so its
// environment, stub and service are ready for the members declared here.
struct MusicFixture : ExternalFixture {
  MusicFixture() {
    env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    setKey(kSpotifyClientIDAccount, QStringLiteral("cid"));
    setKey(kSpotifyClientSecretAccount, QStringLiteral("secret"));
    // Both kinds of token request arrive at this path. Client credentials get the app token used
    // for searching, and everything else gets tokenAnswer. The handler reads that field at request
    // time, so a test can change the answer halfway through.
    stub.on("/api/token", [this](const RecordedRequest& r) {
      tokenBodies.append(r.body);
      if (r.body.contains("client_credentials")) return ScriptedAnswer(200, R"({"access_token":"app"})");
      return ScriptedAnswer(200, tokenAnswer);
    });
    // Status and body are also read per request, which lets a test turn a working player into a
    // failing one after sign-in.
    stub.on("/v1/me/player/",
            [this](const RecordedRequest&) { return ScriptedAnswer(playerStatus, playerBody); });
    stub.on("/v1/search", 200, R"({"tracks":{"items":[{"id":"4uLU6hMCjMI75M1A2tKUQC","name":"Blue"}]}})");
  }
  // The service works on the fixture's own keychain and sign-in fake, which tests inspect
  // afterwards, so the fixture must be declared before the service and outlive it. The random
  // source can be swapped to make it fail.
  MacSpotifyPlaybackService::Context spotifyContext(spotify_pkce::RandomSource random = secureRandom) {
    return {*env.defaults, api, *service, env.keychain, env.pool, auth, std::move(random)};
  }
  // Runs the task and returns the text the user would see for its failure. A task that succeeds
  // gives "<no failure>", which matches none of the expected messages, so an unexpected success
  // fails the comparison.
  template <class T>
  QString failureOf(QCoro::Task<T>&& task) {
    try {
      await(std::move(task));
    } catch (const std::exception& error) {
      return externalFailureDescription(error);
    }
    return QStringLiteral("<no failure>");
  }

  // api, road and songs build on one another in this order, so they must stay declared in it.
  V2DynamicAPI api{*env.client};
  ExternalSearchRoad road{*env.defaults, api, *service};
  SpotifyService songs{road};
  FakeAuth auth;
  // The answer to a user token request. Tests shorten it to leave out the refresh token.
  QByteArray tokenAnswer = R"({"access_token":"user-1","refresh_token":"refresh-1","expires_in":3600})";
  int playerStatus = 204;
  QByteArray playerBody;
  QList<QByteArray> tokenBodies;
};

}  // namespace

class MusicPlaybackTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Covers the pure helpers behind sign-in, without any network or keychain.
  void pkceValuesAndAuthorizeURL() {
    using namespace spotify_pkce;
    // The example pair from the PKCE standard: the challenge is the SHA-256 of the verifier in
    // unpadded base64url.
    QCOMPARE(codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // Unpadded base64url carries 6 bits per character: 64 bytes are 512 bits and need 86
    // characters, 24 bytes are 192 bits and need exactly 32.
    QCOMPARE(randomBase64URL(64, secureRandom)->size(), 86);
    QCOMPARE(randomBase64URL(24, secureRandom)->size(), 32);
    // A random source that reports failure gives no value at all, rather than a string made from
    // an unfilled buffer.
    QVERIFY(!randomBase64URL(64, [](unsigned char*, std::size_t) { return false; }));
    const QUrl url =
        authorizeURL(QUrl(QStringLiteral("https://accounts.test")), QStringLiteral("c id"),
                     QStringLiteral("mivo://spotify-auth"), QStringLiteral("ch"), QStringLiteral("st"));
    // Compared in encoded form because the encoding matters: spaces in the client id and the
    // scopes become %20, and the redirect address is escaped completely so that its colon and
    // slashes stay inside the parameter.
    QCOMPARE(url.toEncoded(),
             QByteArray("https://accounts.test/"
                        "authorize?response_type=code&client_id=c%20id&scope=user-read-playback-state"
                        "%20user-modify-playback-state%20user-library-read%20user-library-modify&redirect_"
                        "uri=mivo%3A%2F%2F"
                        "spotify-auth&code_challenge_method=S256&code_challenge=ch&state=st"));
  }

  void tokenLifetimes() {
    // A fixed clock makes the expected expiry times exact.
    const double now = 1000;
    // The expiry is set 30 seconds early but at least 60 seconds ahead: 3600 gives now + 3570,
    // while 20 would give -10 and becomes now + 60. A missing lifetime is treated like 3600. The
    // fallback refresh token is used when the answer has none; an empty one in the answer fails
    // even though a fallback exists, and so does an empty access token.
    const struct {
      const char* answer;
      std::optional<QString> fallback;
      double expiresAt;
      const char* refresh;  // nullptr: fails
    } cases[] = {
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":3600})", std::nullopt, now + 3570, "r"},
        {R"({"accessToken":"a","refreshToken":"r"})", std::nullopt, now + 3570, "r"},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":20})", std::nullopt, now + 60, "r"},
        {R"({"accessToken":"a","refreshToken":"r","expiresIn":"3600"})", std::nullopt, now + 3570, "r"},
        {R"({"accessToken":"a"})", QStringLiteral("old"), now + 3570, "old"},
        {R"({"accessToken":"a","refreshToken":""})", QStringLiteral("old"), 0, nullptr},
        {R"({"accessToken":"a"})", std::nullopt, 0, nullptr},
        {R"({"accessToken":"","refreshToken":"r"})", std::nullopt, 0, nullptr},
    };
    for (const auto& c : cases) {
      try {
        const auto credentials =
            MacSpotifyPlaybackService::parseTokenResponse(json::parse(c.answer), c.fallback, now);
        // Reaching this line means the answer was accepted, so a row that expects failure must
        // stop here, before its null refresh text is compared.
        QVERIFY2(c.refresh, c.answer);
        QCOMPARE(credentials.expiresAt, c.expiresAt);
        QCOMPARE(credentials.refreshToken, QString::fromLatin1(c.refresh));
      } catch (const MacMusicError& error) {
        // The mirror check: a row that expects a token must not end up in the handler.
        QVERIFY2(!c.refresh, c.answer);
        QCOMPARE(error.message(), QStringLiteral("Spotify did not return a reusable token."));
      }
    }
  }

  void playerStatusTexts() {
    // For 404 and 403 the status alone picks the text, even when the body has its own message.
    // Other failures show error.message if the body has one; an empty body, text that is not JSON,
    // or an error given as a plain string falls back to the general sentence.
    const struct {
      int status;
      const char* body;
      const char* message;  // nullptr: success
    } cases[] = {
        {204, "", nullptr},
        {404, R"({"error":{"message":"x"}})", "Open Spotify and start a device, then try again."},
        {403, "", "Spotify Premium is required for playback control."},
        {500, R"({"error":{"status":500,"message":"Server hiccup"}})", "Server hiccup"},
        {500, "", "Spotify playback failed."},
        {500, "not json", "Spotify playback failed."},
        {401, R"({"error":"invalid_token"})", "Spotify playback failed."},
    };
    for (const auto& c : cases) {
      try {
        // Success is shown by returning normally, so the check after the call has to fail for rows
        // that expect a message.
        MacSpotifyPlaybackService::classifyPlayerAnswer(c.status, c.body);
        QVERIFY(!c.message);
      } catch (const MacMusicError& error) {
        QCOMPARE(error.message(), QString::fromLatin1(c.message));
      }
    }
  }

  // Follows one link through its whole life: browser sign-in, code exchange, keychain, player
  // commands and unlinking.
  void signInLinksAndPlays() {
    MusicFixture f;
    MacSpotifyPlaybackService spotify(f.spotifyContext());
    await(spotify.connect());
    QCOMPARE(f.auth.lastScheme, QStringLiteral("mivo"));
    const QUrlQuery sent(f.auth.lastURL);
    QCOMPARE(f.auth.lastURL.path(), QStringLiteral("/authorize"));
    QCOMPARE(sent.queryItemValue(QStringLiteral("client_id")), QStringLiteral("cid"));
    // The value is percent-encoded in the address, so it has to be fully decoded before it can be
    // compared with the plain callback address.
    QCOMPARE(sent.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
             QStringLiteral("mivo://spotify-auth"));
    const QByteArray grant = f.tokenBodies.last();
    // The token request carries the verifier itself; the authorize address carried just its
    // challenge.
    QVERIFY2(grant.contains("grant_type=authorization_code&code=the-code&code_verifier="), grant.constData());
    QVERIFY(spotify.credentials());
    QCOMPARE(spotify.credentials()->accessToken, QStringLiteral("user-1"));
    QVERIFY(await(spotify.hasCredentials()));
    // Reads the keychain directly instead of asking the service, to show that the link was really
    // stored and not merely held in memory.
    const auto stored = f.env.keychain.peek(QString::fromLatin1(kSpotifyPlaybackKeychainService),
                                            QString::fromLatin1(kSpotifyPlaybackKeychainAccount),
                                            KeychainKind::dataProtection);
    QVERIFY(stored && SpotifyCredentials::decode(*stored));
    // The pending copy is a step of the write and must be gone once the current item is in place.
    QVERIFY(!f.env.keychain.peek(QString::fromLatin1(kSpotifyPlaybackKeychainService),
                                 QStringLiteral("current.pending"), KeychainKind::dataProtection));

    // A connect with a fresh token sends nothing.
    const qsizetype before = f.stub.server.requests.size();
    await(spotify.connect());
    QCOMPARE(f.stub.server.requests.size(), before);

    await(spotify.play(QStringLiteral("4uLU6hMCjMI75M1A2tKUQC")));
    const RecordedRequest play = f.stub.requestsTo("/v1/me/player/play").last();
    QCOMPARE(play.method, QByteArray("PUT"));
    // The caller passes a bare track id; the service turns it into a spotify:track: address inside
    // the uris list.
    QCOMPARE(play.body, QByteArray(R"({"uris":["spotify:track:4uLU6hMCjMI75M1A2tKUQC"]})"));
    QCOMPARE(play.header("Authorization"), QByteArray("Bearer user-1"));
    QCOMPARE(play.header("Content-Type"), QByteArray("application/json"));
    await(spotify.pause());
    QCOMPARE(f.stub.server.requests.last().target, QByteArray("/v1/me/player/pause"));
    // Pausing sends no JSON, so no content type is declared either.
    QVERIFY(!f.stub.server.requests.last().hasHeader("Content-Type"));
    f.playerStatus = 404;
    QCOMPARE(f.failureOf(spotify.resume()),
             QStringLiteral("Open Spotify and start a device, then try again."));

    await(spotify.disconnect());
    QVERIFY(!await(spotify.hasCredentials()));
    // After unlinking, a player command fails with the linking hint instead of going out with the
    // old token.
    QCOMPARE(f.failureOf(spotify.pause()), QStringLiteral("Link Spotify or Apple Music first."));
  }

  // The callback cases end in a message and leave nothing linked, neither in memory nor in the
  // keychain.
  void signInFailures() {
    const struct {
      std::function<WebAuthenticationSession::Result(const QUrl&)> respond;
      const char* message;
    } cases[] = {
        {[](const QUrl&) {
           return WebAuthenticationSession::Result{WebAuthenticationSession::Outcome::cancelled, {}};
         },
         "Music service sign in was cancelled."},
        {[](const QUrl&) {
           return WebAuthenticationSession::Result{WebAuthenticationSession::Outcome::notStarted, {}};
         },
         "Music service sign in returned an invalid response."},
        {[](const QUrl&) {
           return WebAuthenticationSession::Result{
               WebAuthenticationSession::Outcome::callback,
               QUrl(QStringLiteral("mivo://spotify-auth?code=c&state=other"))};
         },
         "Music service sign in returned an invalid response."},
        {[](const QUrl& url) {
           return WebAuthenticationSession::Result{
               WebAuthenticationSession::Outcome::callback,
               QUrl(QStringLiteral("mivo://spotify-auth?error=access_denied&state=") +
                    QUrlQuery(url).queryItemValue(QStringLiteral("state")))};
         },
         "Music service sign in returned an invalid response."},
    };
    for (const auto& c : cases) {
      // A fresh fixture per case keeps one sign-in's keychain and counters out of the next.
      MusicFixture f;
      f.auth.respond = c.respond;
      MacSpotifyPlaybackService spotify(f.spotifyContext());
      QCOMPARE(f.failureOf(spotify.connect()), QString::fromLatin1(c.message));
      QVERIFY(!spotify.credentials());
      QVERIFY(!await(spotify.hasCredentials()));
    }
    // A code exchange without a refresh token leaves Spotify unlinked.
    MusicFixture f;
    // A first sign-in has no earlier refresh token to fall back on, so an answer without one
    // cannot be used.
    f.tokenAnswer = R"({"access_token":"a"})";
    MacSpotifyPlaybackService spotify(f.spotifyContext());
    QCOMPARE(f.failureOf(spotify.connect()), QStringLiteral("Spotify did not return a reusable token."));
    QVERIFY(!await(spotify.hasCredentials()));
    // A failing random source aborts before the browser opens.
    MacSpotifyPlaybackService noRandom(f.spotifyContext([](unsigned char*, std::size_t) { return false; }));
    QVERIFY(f.failureOf(noRandom.connect()).startsWith(QStringLiteral("Spotify sign in could not start")));
    // The one session belongs to the connect above; the attempt with the failing random source
    // added none.
    QCOMPARE(f.auth.sessions, 1);
  }

  void refreshAndKeychainWrites() {
    MusicFixture f;
    MacSpotifyPlaybackService spotify(f.spotifyContext());
    // An expiry 30 seconds ahead is already close enough for the service to fetch a new token
    // instead of using "old".
    spotify.storeCredentials(
        SpotifyCredentials{QStringLiteral("old"), QStringLiteral("refresh-0"), referenceNow() + 30});
    await(spotify.load());
    // The refresh answer brings no new refresh token, so the stored refresh-0 has to be kept, or
    // the link would be lost at the next expiry.
    f.tokenAnswer = R"({"access_token":"new","expires_in":3600})";
    QCOMPARE(await(spotify.validAccessToken()), QStringLiteral("new"));
    QVERIFY(f.tokenBodies.last().contains("grant_type=refresh_token&refresh_token=refresh-0"));
    // Read back from the keychain, which shows that the refreshed token was stored together with
    // the kept refresh token.
    QCOMPARE(spotify.loadCredentials()->refreshToken, QStringLiteral("refresh-0"));

    // The new link cannot be written: reported, and the stored one stays.
    f.env.keychain.failAdds(QStringLiteral("current.pending"), true);
    // Storing begins with the pending item, so a failure there happens before the current item is
    // touched.
    QVERIFY_THROWS_EXCEPTION(MacMusicError, spotify.storeCredentials(SpotifyCredentials{
                                                QStringLiteral("x"), QStringLiteral("y"), 1}));
    QCOMPARE(spotify.loadCredentials()->accessToken, QStringLiteral("new"));
    // Written as pending but not as current: the pending copy still links.
    f.env.keychain.failAdds(QStringLiteral("current.pending"), false);
    f.env.keychain.failAdds(QStringLiteral("current"), true);
    QVERIFY_THROWS_EXCEPTION(MacMusicError, spotify.storeCredentials(SpotifyCredentials{
                                                QStringLiteral("x"), QStringLiteral("y"), 1}));
    // The store reported an error, yet the new link is what loads. A caller must not take the
    // exception to mean that the old link is still in force.
    QCOMPARE(spotify.loadCredentials()->accessToken, QStringLiteral("x"));
    // A stored item that is not the link's JSON reads as not linked.
    f.env.keychain.failAdds(QStringLiteral("current"), false);
    // Storing nothing removes the link, so the pending copy left by the failed write cannot answer
    // for the unreadable item put in next.
    spotify.storeCredentials(std::nullopt);
    f.env.keychain.put(QString::fromLatin1(kSpotifyPlaybackKeychainService), QStringLiteral("current"), "{}",
                       KeychainKind::dataProtection);
    QVERIFY(!spotify.loadCredentials());
  }

  // A record without a song is valid and comes back without one. The saved time is required, and a
  // provider name that is not known is refused instead of being replaced by a default.
  void playbackRecordCoding() {
    MacMusicPlaybackCache record;
    record.selectedProvider = MacMusicProvider::spotify;
    record.savedAt = 12.5;
    const auto back = MacMusicPlaybackCache::decodeJSON(record.encodeJSON());
    QVERIFY(!back.currentSong);
    QCOMPARE(back.selectedProvider, MacMusicProvider::spotify);
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError,
                             MacMusicPlaybackCache::decodeJSON(R"({"selectedProvider":"spotify"})"));
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, MacMusicPlaybackCache::decodeJSON(
                                                            R"({"selectedProvider":"tidal","savedAt":1})"));
  }

  // The stored provider name is matched with its exact case, so "Spotify" counts as unknown and
  // falls back to Apple Music, as a missing value does.
  void providerSelection() {
    const struct {
      std::optional<QString> stored;
      MacMusicProvider expected;
    } cases[] = {{std::nullopt, MacMusicProvider::appleMusic},
                 {QStringLiteral("appleMusic"), MacMusicProvider::appleMusic},
                 {QStringLiteral("Spotify"), MacMusicProvider::appleMusic},
                 {QStringLiteral("spotify"), MacMusicProvider::spotify}};
    for (const auto& c : cases) {
      MusicFixture f;
      // Written before the coordinator is built: the selection is checked without calling start,
      // so it must already be settled by construction.
      if (c.stored) f.env.defaults->setString(QString::fromLatin1(kMusicDefaultProviderKey), *c.stored);
      MacSpotifyPlaybackService spotify(f.spotifyContext());
      FakeAppleMusic apple;
      MacMusicCoordinator music(coordinatorContext(f, spotify, apple));
      QCOMPARE(music.selectedProvider(), c.expected);
    }
  }

  // Runs one coordinator through linking, playing, failing and unlinking. The steps build on each
  // other, so moving one changes what the later checks see.
  void coordinatorRules() {
    MusicFixture f;
    MacSpotifyPlaybackService spotify(f.spotifyContext());
    FakeAppleMusic apple;
    f.env.defaults->setString(QString::fromLatin1(kMusicDefaultProviderKey), QStringLiteral("appleMusic"));
    MacMusicCoordinator music(coordinatorContext(f, spotify, apple));
    await(music.start());
    // The fake already reports itself as authorized, yet no provider is active: system permission
    // alone does not link Apple Music.
    QVERIFY(!music.activeProvider());
    ResourceItem song;
    song.type = QStringLiteral("song");
    song.name = QStringLiteral("Blue");
    await(music.play(song));
    // Failures of a play or toggle end up in errorMessage rather than being thrown, so awaiting
    // them is not enough to know that they worked.
    QCOMPARE(*music.errorMessage(), QStringLiteral("Link Spotify or Apple Music first."));
    await(music.togglePlayback());
    QCOMPARE(*music.errorMessage(), QStringLiteral("Link Spotify or Apple Music first."));

    // Only Spotify linked while the default is Apple Music: the selection follows Spotify.
    await(music.connect(MacMusicProvider::spotify));
    // The successful connection also clears the message left by the failed toggle above.
    QVERIFY(!music.errorMessage());
    QVERIFY(!music.connectingProvider());
    QCOMPARE(music.selectedProvider(), MacMusicProvider::spotify);
    // The changed selection is written to the settings as well, so it holds for a coordinator
    // built later.
    QCOMPARE(f.env.defaults->string(QString::fromLatin1(kMusicDefaultProviderKey)),
             std::optional<QString>(QStringLiteral("spotify")));
    await(music.play(song));
    QVERIFY(!music.errorMessage());
    QVERIFY(music.isPlaying());
    // With no searchQuery on the item, the song's name is what gets searched.
    QCOMPARE(f.stub.requestsTo("/v1/search").last().target,
             QByteArray("/v1/search?q=Blue&type=track&limit=5"));
    // Toggling while a song plays sends a pause; the song itself stays current.
    await(music.togglePlayback());
    QVERIFY(!music.isPlaying());
    QCOMPARE(f.stub.server.requests.last().target, QByteArray("/v1/me/player/pause"));

    // Apple Music: a search once per song identity, subscription and match failures.
    apple.authorization = MusicProviderBackend::Authorization::notDetermined;
    apple.granted = MusicProviderBackend::Authorization::denied;
    await(music.connect(MacMusicProvider::appleMusic));
    QCOMPARE(*music.errorMessage(),
             QStringLiteral("Allow Mivo to access Apple Music in the desktop's settings."));
    // The connecting mark has to be cleared on failure too, because while it is set further
    // connections are ignored.
    QVERIFY(!music.connectingProvider());
    QVERIFY(!music.appleMusicLinked());
    apple.granted = MusicProviderBackend::Authorization::authorized;
    await(music.connect(MacMusicProvider::appleMusic));
    // The fake does not update its own state after a grant, so the test brings it into line by
    // hand.
    apple.authorization = MusicProviderBackend::Authorization::authorized;
    QVERIFY(music.appleMusicLinked());
    // Connecting a provider by hand selects it, even though Spotify is still linked.
    QCOMPARE(music.selectedProvider(), MacMusicProvider::appleMusic);
    QCOMPARE(music.linkedProviders(),
             (std::vector<MacMusicProvider>{MacMusicProvider::spotify, MacMusicProvider::appleMusic}));
    // A query that is present but empty is used as it stands and not replaced by the name, which
    // is why the recorded search is an empty string.
    song.searchQuery = QString();
    await(music.play(song));
    await(music.play(song));
    // Two plays of the same song need one search, as the match is remembered; both plays still
    // reach the player.
    QCOMPARE(apple.searches, QStringList{QString()});
    QCOMPARE(apple.played.size(), 2);
    apple.catalog = false;
    ResourceItem other = song;
    // A different name makes a different song identity, so the remembered match for "Blue" does
    // not apply.
    other.name = QStringLiteral("Green");
    other.searchQuery.reset();
    await(music.play(other));
    QCOMPARE(*music.errorMessage(), QStringLiteral("An Apple Music subscription is required for playback."));
    // A play that fails leaves the earlier song as the current one.
    QCOMPARE(music.currentSong()->name, QStringLiteral("Blue"));
    // The catalog flag is still false here, but the message is about the match: a song is looked
    // up before the subscription is checked. "Red" is a new identity, so the search really runs.
    apple.songs.clear();
    other.name = QStringLiteral("Red");
    await(music.play(other));
    QCOMPARE(*music.errorMessage(), QStringLiteral("This saved song could not be matched."));

    // Disconnecting the default hands the selection to the other linked provider.
    await(music.disconnect(MacMusicProvider::appleMusic));
    QCOMPARE(music.selectedProvider(), MacMusicProvider::spotify);
    // Disconnecting stops Apple Music playback. It is the single pause in the test, since the
    // earlier toggle went to Spotify.
    QCOMPARE(apple.pauses, 1);
  }

  // A second "Connect" while a connection runs starts nothing.
  void oneConnectionAtATime() {
    MusicFixture f;
    MacSpotifyPlaybackService spotify(f.spotifyContext());
    FakeAppleMusic apple;
    apple.authorization = MusicProviderBackend::Authorization::notDetermined;
    // Keeps the permission request open long enough for the second and third calls to arrive while
    // the first is running.
    apple.holdsRequest = true;
    MacMusicCoordinator music(coordinatorContext(f, spotify, apple));
    // Starts the connection and returns without waiting, with the connecting mark already set.
    music.connectProvider(QStringLiteral("appleMusic"));
    QVERIFY(music.connectingProvider());
    music.connectProvider(QStringLiteral("appleMusic"));
    music.connectProvider(QStringLiteral("spotify"));
    // Runs the event loop until the suspended request has resumed and finished.
    QTRY_VERIFY(!music.connectingProvider());
    QCOMPARE(apple.requests, 1);
    // The fake's own authorization still says undecided, so the link rests on what the request
    // granted.
    QVERIFY(music.appleMusicLinked());
    QVERIFY(!music.spotifyLinked());
  }

  // Replaces the account and record callbacks to show that each account's song and provider are
  // kept apart.
  void recordPerAccount() {
    MusicFixture f;
    MacSpotifyPlaybackService spotify(f.spotifyContext());
    FakeAppleMusic apple;
    // The callbacks hold this map and the account by reference, so both must be declared before
    // the coordinator and outlive it.
    QMap<QString, MacMusicPlaybackCache> records;
    std::optional<QString> account = QStringLiteral("A");
    auto context = coordinatorContext(f, spotify, apple);
    // A copy: naming the captured variable alone would let co_return move it away.
    context.currentAccount = [&account]() -> QCoro::Task<std::optional<QString>> {
      co_return std::optional<QString>(account);
    };
    context.loadRecord = [&records](QString owner) -> QCoro::Task<std::optional<MacMusicPlaybackCache>> {
      if (!records.contains(owner)) co_return std::nullopt;
      const MacMusicPlaybackCache stored = records.value(owner);
      co_return stored;
    };
    // The record comes in by reference and is copied into the map before anything suspends, so it
    // cannot expire first.
    context.saveRecord = [&records](QString owner, const MacMusicPlaybackCache& record) -> QCoro::Task<void> {
      records.insert(owner, record);
      co_return;
    };
    ResourceItem song;
    song.type = QStringLiteral("song");
    song.name = QStringLiteral("Stored");
    records.insert(QStringLiteral("A"), MacMusicPlaybackCache{song, MacMusicProvider::spotify, 1});
    MacMusicCoordinator music(context);
    await(music.hydrateFromCache());
    QCOMPARE(music.currentSong()->name, QStringLiteral("Stored"));
    QCOMPARE(music.selectedProvider(), MacMusicProvider::spotify);
    // Restoring brings back the song and the provider but does not start playback.
    QVERIFY(!music.isPlaying());
    // The account changes: A's song is not carried to B.
    account = QStringLiteral("B");
    await(music.hydrateFromCache());
    QVERIFY(!music.currentSong());
    // Account B had no record, so hydrating writes one for it without a song, while A's record
    // stays as it was.
    QVERIFY(records.contains(QStringLiteral("B")));
    QVERIFY(!records.value(QStringLiteral("B")).currentSong);
    QCOMPARE(records.value(QStringLiteral("A")).currentSong->name, QStringLiteral("Stored"));
    // Signed out: nothing is restored or saved.
    account.reset();
    // Clears what was restored for the earlier account before hydrating with nobody signed in, so
    // no owner may be left afterwards.
    music.reset();
    await(music.hydrateFromCache());
    QVERIFY(!music.hydratedOwnerUID());
  }

  void linuxHasNoAppleMusic() {
    MusicFixture f;
    MacSpotifyPlaybackService spotify(f.spotifyContext());
    // The backend for systems without Apple Music. Connecting it must end in a message and not in
    // a link.
    UnavailableMusicProviderBackend apple;
    MacMusicCoordinator music(coordinatorContext(f, spotify, apple));
    QVERIFY(!music.appleMusicAvailable());
    await(music.connect(MacMusicProvider::appleMusic));
    QCOMPARE(*music.errorMessage(), QStringLiteral("Apple Music is not available on this computer."));
    QVERIFY(!music.appleMusicLinked());
  }

 private:
  // Supplies the coordinator with no signed-in account, no stored record and a save that does
  // nothing. The fields are filled by position, so their order has to follow the Context
  // declaration. The fixture, the Spotify service and the backend must outlive the coordinator.
  static MacMusicCoordinator::Context coordinatorContext(MusicFixture& f, MacSpotifyPlaybackService& spotify,
                                                         MusicProviderBackend& apple) {
    return {*f.env.defaults,
            spotify,
            f.songs,
            apple,
            []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
            [](QString) -> QCoro::Task<std::optional<MacMusicPlaybackCache>> { co_return std::nullopt; },
            [](QString, const MacMusicPlaybackCache&) -> QCoro::Task<void> { co_return; }};
  }
};

// Sign-in is faked and no window is shown, so a core application with its event loop is enough.
QTEST_GUILESS_MAIN(MusicPlaybackTest)
#include "MusicPlaybackTest.moc"
