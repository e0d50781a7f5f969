// ExternalMetadataService: the route rules, own keys before the cloud with the logged
// fallback, the failure texts, and the TMDB, Google Books and Spotify requests, against one
// loopback stub standing in for every outside host.
#include <QTest>

#include "ExternalStubs.hpp"

using namespace mivo;
using namespace mivo::testing;
using json = nlohmann::json;

namespace {
// Common ending of the "unconfigured" texts. The tests put the subject in front, which tells a
// provider without a key ("TMDB") from a kind of lookup that does not exist ("That TMDB lookup").
const QString kUnconfiguredTail = QStringLiteral(" has no API key yet. Add one in Connected services.");
}

class ExternalLookupTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void routeRulesAndOwnKeyDecisions() {
    // Empty segments are dropped, so leading, doubled and trailing slashes make no difference to
    // the route.
    QCOMPARE(ExternalMetadataService::segments(QStringLiteral("/tmdb//search/")),
             (QStringList{QStringLiteral("tmdb"), QStringLiteral("search")}));
    ExternalOwnKeys none, tmdb, spotifyId, spotifyBoth, books;
    tmdb.tmdb = QStringLiteral("k");
    spotifyId.spotifyClientID = QStringLiteral("id");
    spotifyBoth = spotifyId;
    spotifyBoth.spotifyClientSecret = QStringLiteral("secret");
    books.googleBooks = QStringLiteral("g");
    // The rows hold references to the key sets above, which must outlive the table. Spotify counts
    // as owned only with both the client id and the secret; an empty path or an unknown provider
    // is not owned, whatever keys are set.
    const struct {
      const char* path;
      const ExternalOwnKeys& keys;
      bool own;
    } cases[] = {{"tmdb/search", tmdb, true},          {"/tmdb/search/", tmdb, true},
                 {"tmdb/search", none, false},         {"books/search", books, true},
                 {"books/search", none, false},        {"spotify/token", spotifyId, false},
                 {"spotify/token", spotifyBoth, true}, {"", tmdb, false},
                 {"imdb/search", tmdb, false}};
    for (const auto& c : cases)
      QVERIFY2(ExternalMetadataService::hasOwnKeys(QString::fromLatin1(c.path), c.keys) == c.own, c.path);

    // A cloud route is built from the first two segments, so "extra" is cut off. Fewer than two
    // segments, an unknown provider, or a "." or ".." segment is refused outright; dot segments
    // are not resolved, so "tmdb/../spotify/token" does not turn into a Spotify route.
    const struct {
      const char* path;
      const char* cloud;  // nullptr: refused
    } routes[] = {{"tmdb/search", "/v2/external/tmdb/search"},
                  {"//books/volume/extra", "/v2/external/books/volume"},
                  {"spotify/auth-config", "/v2/external/spotify/auth-config"},
                  {"tmdb/../spotify/token", nullptr},
                  {"../tmdb/search", nullptr},
                  {"./tmdb/search", nullptr},
                  {"tmdb", nullptr},
                  {"admin/users", nullptr},
                  {"", nullptr}};
    for (const auto& r : routes) {
      const auto path = ExternalMetadataService::cloudRoutePath(QString::fromLatin1(r.path));
      QVERIFY2(path.has_value() == (r.cloud != nullptr), r.path);
      if (r.cloud) QCOMPARE(*path, QByteArray(r.cloud));
    }
    // Only the exact lower-case "tv" selects television; "TV" falls to the default, "movie". The
    // request table below shows the same with id 550.
    QCOMPARE(ExternalMetadataService::tmdbMediaType({{QStringLiteral("type"), QStringLiteral("TV")}}),
             QStringLiteral("movie"));
    // Ids become part of a request path, so one with a slash or dots could lead to a different
    // endpoint and is rejected by its form.
    QVERIFY(ExternalMetadataService::isSpotifyId(QStringLiteral("4uLU6hMCjMI75M1A2tKUQC")));
    QVERIFY(!ExternalMetadataService::isSpotifyId(QStringLiteral("../me")));
    QVERIFY(!ExternalMetadataService::isTMDBId(QStringLiteral("550/credits")));
  }

  void failureTexts() {
    QCOMPARE(ExternalMetadataFailure::unconfigured(QStringLiteral("TMDB")).description(),
             QStringLiteral("TMDB") + kUnconfiguredTail);
    QCOMPARE(ExternalMetadataFailure::malformed().description(),
             QStringLiteral("The provider's answer could not be read."));
    const QString body(1000, QLatin1Char('x'));
    const auto upstream = ExternalMetadataFailure::upstream(404, body);
    // The body of 1000 characters is cut to its first 200 in the description, and the redacted
    // form leaves it out altogether and keeps only the status.
    QCOMPARE(upstream.description(),
             QStringLiteral("The provider returned 404: ") + QString(200, QLatin1Char('x')));
    QCOMPARE(upstream.redactedDescription(), QStringLiteral("The provider returned 404"));
  }

  void ownTMDBKeyNeverAsksTheCloud() {
    ExternalFixture f;
    f.setKey(kTMDBKeyAccount, QStringLiteral("tmdb-key"));
    f.stub.on("/3/search/", 200, R"({"results":[],"total_results":0,"total_pages":0})");
    // The untidy path is deliberate: own keys must be recognised after the slashes are tidied, or
    // the lookup would go to the cloud.
    const json answer = f.lookup(QStringLiteral("/tmdb//search/"),
                                 {{QStringLiteral("query"), QStringLiteral("Salt & Pepper+")},
                                  {QStringLiteral("type"), QStringLiteral("person")},
                                  {QStringLiteral("year"), QStringLiteral("1999")}});
    JSON_COMPARE(answer["total_pages"], 0);
    QCOMPARE(f.stub.requestsTo("/v2/").size(), 0);
    const auto sent = f.stub.requestsTo("/3/");
    QCOMPARE(sent.size(), 1);
    const QByteArray target = sent.first().target;
    // "person" is neither of the two media types, so the search goes to the multi endpoint.
    QVERIFY2(target.startsWith("/3/search/multi?"), target.constData());
    QVERIFY(target.contains("api_key=tmdb-key"));
    // The space, & and + must all be encoded: a bare & would start a new parameter, and a bare +
    // can be read as a space.
    QVERIFY2(target.contains("query=Salt%20%26%20Pepper%2B"), target.constData());
    // The year is sent under both names.
    QVERIFY(target.contains("&year=1999&primary_release_year=1999"));
  }

  void tmdbRequestTable() {
    ExternalFixture f;
    f.setKey(kTMDBKeyAccount, QStringLiteral("k"));
    f.stub.on("/3/", 200, R"({"ok":true})");
    // Each expected path ends in "?", so a match also proves that nothing follows it:
    // "/3/movie/550?" does not accept "/3/movie/550/credits?". Without a type the lookup takes
    // "movie", and without a season number it asks for season 0.
    const struct {
      const char* kind;
      ExternalQuery query;
      const char* path;
    } cases[] = {
        {"details",
         {{QStringLiteral("id"), QStringLiteral("550")}, {QStringLiteral("type"), QStringLiteral("TV")}},
         "/3/movie/550?"},
        {"details",
         {{QStringLiteral("id"), QStringLiteral("1399")}, {QStringLiteral("type"), QStringLiteral("tv")}},
         "/3/tv/1399?"},
        {"credits", {{QStringLiteral("id"), QStringLiteral("550")}}, "/3/movie/550/credits?"},
        {"watch-providers", {{QStringLiteral("id"), QStringLiteral("7")}}, "/3/movie/7/watch/providers?"},
        {"season", {{QStringLiteral("tvId"), QStringLiteral("1399")}}, "/3/tv/1399/season/0?"},
        {"season",
         {{QStringLiteral("tvId"), QStringLiteral("1399")},
          {QStringLiteral("seasonNumber"), QStringLiteral("2")}},
         "/3/tv/1399/season/2?"},
    };
    for (const auto& c : cases) {
      const qsizetype before = f.stub.server.requests.size();
      f.lookup(QStringLiteral("tmdb/") + QLatin1String(c.kind), c.query);
      // Exactly one request per lookup, so the last one recorded below is the one this row caused.
      QCOMPARE(f.stub.server.requests.size(), before + 1);
      QVERIFY2(f.stub.server.requests.last().target.startsWith(c.path),
               f.stub.server.requests.last().target.constData());
    }
    // Ids that are not decimal never reach a path.
    const qsizetype before = f.stub.server.requests.size();
    // A bad id gives the same text as an unreadable answer, although no provider was asked.
    QCOMPARE(f.failure(QStringLiteral("tmdb/details"),
                       {{QStringLiteral("id"), QStringLiteral("550/../../account")}}),
             QStringLiteral("The provider's answer could not be read."));
    QCOMPARE(f.failure(QStringLiteral("tmdb/reviews")),
             QStringLiteral("That TMDB lookup") + kUnconfiguredTail);
    // Covers both failures above: neither the bad id nor the unknown kind "reviews" sent anything.
    QCOMPARE(f.stub.server.requests.size(), before);
  }

  // With no own keys set, the cloud is asked first and the provider directly only after it fails.
  void cloudFirstThenOwnKeys() {
    ExternalFixture f;
    // The cloud's status and its long error text must not show up in the failure the caller sees.
    f.stub.on("/v2/external/tmdb/search", 500, QByteArray("{\"error\":\"") + QByteArray(400, 'e') + "\"}");
    // Cloud failed and no TMDB key: the caller sees the provider route's outcome.
    QCOMPARE(f.failure(QStringLiteral("tmdb/search"), {{QStringLiteral("query"), QStringLiteral("Heat")}}),
             QStringLiteral("TMDB") + kUnconfiguredTail);
    const auto cloud = f.stub.requestsTo("/v2/external/tmdb/search");
    QCOMPARE(cloud.size(), 1);
    QCOMPARE(cloud.first().header("Authorization"), QByteArray("Bearer cloud-token"));
    QVERIFY(cloud.first().target.contains("query=Heat"));
    // A lookup carries the bearer token but not this header.
    QVERIFY(!cloud.first().hasHeader("x-mivo-client-platform"));

    // Cloud answers: "data" unwrapped (an array, null), or the whole object without it.
    f.stub.on("/v2/external/books/search", 200, R"({"data":[{"id":"v1"}]})");
    // The caller gets the array itself, without the object around it.
    JSON_COMPARE(f.lookup(QStringLiteral("books/search")), json::parse(R"([{"id":"v1"}])"));
    f.stub.on("/v2/external/books/volume", 200, R"({"data":null})");
    // "data" is present but null, and that is a valid answer: it comes back as null and does not
    // count as a failed cloud call, which would have led to the provider.
    QVERIFY(
        f.lookup(QStringLiteral("books/volume"), {{QStringLiteral("id"), QStringLiteral("v")}}).is_null());
    f.stub.on("/v2/external/spotify/auth-config", 200, R"({"clientId":"c"})");
    // There is no "data" here, so the object is handed over as it came.
    JSON_COMPARE(f.lookup(QStringLiteral("spotify/auth-config")), json::parse(R"({"clientId":"c"})"));
  }

  void cloudFallsBackToGoogleBooksWithoutKey() {
    ExternalFixture f;
    // Makes each cloud route fail, so the lookup has to go on to the provider.
    f.stub.on("/v2/external/", 503, "down");
    f.stub.on("/books/v1/volumes", 200, R"({"totalItems":0})");
    JSON_COMPARE(
        f.lookup(QStringLiteral("books/search"), {{QStringLiteral("query"), QStringLiteral("Dune")}}),
        json::parse(R"({"totalItems":0})"));
    const auto books = f.stub.requestsTo("/books/v1/volumes");
    QCOMPARE(books.size(), 1);
    // Google Books is asked even without a key: the address simply has no key parameter. The limit
    // of 20 is the service's own, since the lookup gave only a query.
    QCOMPARE(books.first().target, QByteArray("/books/v1/volumes?q=Dune&maxResults=20"));
    // A volume id is one encoded segment; a dot segment is refused.
    f.setKey(kGoogleBooksKeyAccount, QStringLiteral("g-key"));
    f.lookup(QStringLiteral("books/volume"), {{QStringLiteral("id"), QStringLiteral("a b/../c")}});
    // The slashes inside the id become %2F, so "a b/../c" stays one segment and its dots cannot
    // climb the path.
    QCOMPARE(f.stub.server.requests.last().target, QByteArray("/books/v1/volumes/a%20b%2F..%2Fc?key=g-key"));
    // Encoding leaves dots as they are, so an id that is just ".." would still act as a parent
    // step; it has to be refused before a request is built.
    QCOMPARE(f.failure(QStringLiteral("books/volume"), {{QStringLiteral("id"), QStringLiteral("..")}}),
             QStringLiteral("The provider's answer could not be read."));
    QCOMPARE(f.failure(QStringLiteral("books/shelves")),
             QStringLiteral("That Books lookup") + kUnconfiguredTail);
  }

  void dotSegmentPathNeverReachesTheCloud() {
    ExternalFixture f;
    // Every address answers with success and a token, so a request that slipped through would
    // return data here and not the expected failure text.
    f.stub.on("/", 200, R"({"data":{"accessToken":"leaked"}})");
    for (const char* path : {"tmdb/../spotify/token", "../spotify/token", "spotify/./token"}) {
      // The body is that of a real token refresh, so only the path can be the reason for the
      // refusal.
      const QString failure = f.failure(QString::fromLatin1(path), {}, json{{"grantType", "refresh_token"}});
      QVERIFY2(failure.endsWith(kUnconfiguredTail), qPrintable(failure));
    }
    // Neither the cloud nor a provider was contacted for the three paths.
    QCOMPARE(f.stub.server.requests.size(), 0);
    QCOMPARE(f.failure(QString()), QStringLiteral("That provider") + kUnconfiguredTail);
    QCOMPARE(f.failure(QStringLiteral("imdb/search")), QStringLiteral("That provider") + kUnconfiguredTail);
  }

  // A client id without the secret is not a full set of own keys, so the cloud is still asked
  // first. Once it fails, the id alone is enough for auth-config, but not for anything that needs
  // a token.
  void spotifyWithOnlyAClientId() {
    ExternalFixture f;
    f.stub.on("/v2/external/", 500, "no");
    f.setKey(kSpotifyClientIDAccount, QStringLiteral("client-1"));
    JSON_COMPARE(f.lookup(QStringLiteral("spotify/auth-config")),
                 json::parse(R"({"clientId":"client-1","redirectUri":"mivo:\/\/spotify-auth"})"));
    QCOMPARE(f.stub.requestsTo("/v2/external/spotify/auth-config").size(), 1);  // the cloud was asked first
    // The track lookup has no id here, yet the missing secret is what gets reported: the keys are
    // checked before the query.
    for (const char* kind : {"spotify/token", "spotify/track", "spotify/search"})
      QCOMPARE(f.failure(QString::fromLatin1(kind), {}, json{{"grantType", "refresh_token"}}),
               QStringLiteral("Spotify") + kUnconfiguredTail);
  }

  void spotifyTokenGrantsAndSearch() {
    ExternalFixture f;
    f.setKey(kSpotifyClientIDAccount, QStringLiteral("cid"));
    f.setKey(kSpotifyClientSecretAccount, QStringLiteral("csecret"));
    // The answer depends on the grant, so the tests can tell which token a later request used:
    // app-token for the service's own client_credentials grant, user-token for the caller's
    // grants.
    f.stub.on("/api/token", [](const RecordedRequest& r) {
      if (r.body.contains("grant_type=client_credentials"))
        return ScriptedAnswer(200, R"({"access_token":"app-token"})");
      return ScriptedAnswer(200, R"({"access_token":"user-token","refresh_token":"r2","expires_in":1800})");
    });
    // One full track, one without an id, and one with nothing but id and name, to show what is
    // dropped and what is filled in.
    f.stub.on("/v1/search", 200, R"({"tracks":{"items":[
        {"id":"t1","name":"One","artists":[{"name":"A"},{"x":1}],"album":{"name":"Al","images":[{"url":"https:\/\/i/1"}],"release_date":"2001"},"duration_ms":1000,"explicit":true,"external_urls":{"spotify":"https:\/\/open/t1"}},
        {"name":"no id"},
        {"id":"t3","name":"Three"}]}})");
    f.stub.on("/v1/tracks/", 200, R"({"id":"t9","name":"Nine"})");

    const json token =
        f.lookup(QStringLiteral("spotify/token"), {},
                 json{{"grantType", "authorization_code"}, {"code", "c+1"}, {"codeVerifier", "v"}});
    // Spotify's names are changed to the application's own, and "scope", which the answer lacks,
    // is present as null.
    JSON_COMPARE(
        token,
        json::parse(
            R"({"accessToken":"user-token","refreshToken":"r2","expiresIn":1800,"scope":null,"tokenType":"Bearer"})"));
    const RecordedRequest grant = f.stub.requestsTo("/api/token").last();
    QCOMPARE(grant.method, QByteArray("POST"));
    // The client id and secret travel as Basic credentials, joined by a colon and in base64; the
    // body repeats only the id.
    QCOMPARE(grant.header("Authorization"), "Basic " + QByteArray("cid:csecret").toBase64());
    QCOMPARE(grant.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    // The "+" of the code is sent as %2B, since form decoding would turn a bare one into a space.
    // The redirect address has to equal the one used at the authorize step, or Spotify refuses the
    // code.
    QCOMPARE(grant.body, QByteArray("client_id=cid&grant_type=authorization_code&code=c%2B1&code_verifier=v&"
                                    "redirect_uri=mivo%3A%2F%2Fspotify-auth"));
    f.lookup(QStringLiteral("spotify/token"), {},
             json{{"grantType", "refresh_token"}, {"refreshToken", "r1"}});
    // A refresh sends neither a verifier nor a redirect address.
    QCOMPARE(f.stub.requestsTo("/api/token").last().body,
             QByteArray("client_id=cid&grant_type=refresh_token&refresh_token=r1"));
    // Refused in turn: no body at all, a grant the service uses itself but does not offer to
    // callers, and a grantType that is a number, which must give this failure and not a JSON type
    // error.
    for (const json& body : {json(), json{{"grantType", "client_credentials"}}, json{{"grantType", 3}}})
      QCOMPARE(f.failure(QStringLiteral("spotify/token"), {},
                         body.is_null() ? std::nullopt : std::optional<json>(body)),
               QStringLiteral("That Spotify grant") + kUnconfiguredTail);

    const json tracks =
        f.lookup(QStringLiteral("spotify/search"), {{QStringLiteral("query"), QStringLiteral("track:One")},
                                                    {QStringLiteral("type"), QStringLiteral("playlist")}});
    // The entry without an id was dropped, so t3 moved up to index 1.
    QCOMPARE(tracks.size(), 2u);
    // The artist entry without a name is left out of the list, and the missing preview address
    // becomes null.
    JSON_COMPARE(
        tracks[0],
        json::parse(R"({"id":"t1","name":"One","artists":["A"],"album":"Al","albumArtUrl":"https:\/\/i/1",
        "duration":1000,"previewUrl":null,"spotifyUrl":"https:\/\/open/t1","releaseDate":"2001","isExplicit":true})"));
    // t3 came without external_urls, so its link is built from the host, "/track/" and the id.
    JSON_COMPARE(tracks[1]["spotifyUrl"], json(f.stub.host().toStdString() + "/track/t3"));
    const RecordedRequest search = f.stub.requestsTo("/v1/search").last();
    // The requested type "playlist" is ignored and tracks are searched; the colon in the query is
    // encoded.
    QCOMPARE(search.target, QByteArray("/v1/search?q=track%3AOne&type=track&limit=5"));
    // The search uses the app token, although user tokens were issued just before.
    QCOMPARE(search.header("Authorization"), QByteArray("Bearer app-token"));

    JSON_COMPARE(f.lookup(QStringLiteral("spotify/track"),
                          {{QStringLiteral("id"), QStringLiteral("t9")}})["spotifyUrl"],
                 json(f.stub.host().toStdString() + "/track/t9"));
    // Taken before the bad id is tried, so the equal count afterwards proves that the id was
    // stopped before any request.
    const qsizetype trackRequests = f.stub.requestsTo("/v1/tracks/").size();
    QCOMPARE(
        f.failure(QStringLiteral("spotify/track"), {{QStringLiteral("id"), QStringLiteral("../me/player")}}),
        QStringLiteral("The provider's answer could not be read."));
    QCOMPARE(f.stub.requestsTo("/v1/tracks/").size(), trackRequests);
    QCOMPARE(f.failure(QStringLiteral("spotify/playlists")),
             QStringLiteral("That Spotify lookup") + kUnconfiguredTail);
  }

  void tokenObjectDefaults() {
    // With only an access token given, the lifetime defaults to 3600 seconds and the type to
    // Bearer, while the refresh token and scope become null.
    JSON_COMPARE(
        ExternalMetadataService::spotifyTokenObject(json::parse(R"({"access_token":"a"})")),
        json::parse(
            R"({"accessToken":"a","refreshToken":null,"expiresIn":3600,"scope":null,"tokenType":"Bearer"})"));
    // Even an array, which has no fields, gives a token object; its access token is empty, so
    // callers have to check for that.
    JSON_COMPARE(ExternalMetadataService::spotifyTokenObject(json::array())["accessToken"], json(""));
  }

  void providerAnswersAndTransport() {
    ExternalFixture f;
    f.setKey(kTMDBKeyAccount, QStringLiteral("k"));
    // The "?" ends the id, so each route answers for exactly one film.
    f.stub.on("/3/movie/1?", 404, QByteArray(1000, 'b'));
    f.stub.on("/3/movie/2?", 200, "not json");
    f.stub.on("/3/movie/3?", 200, "\"bare string\"");
    f.stub.on("/3/movie/4?", 200, "42");
    QCOMPARE(f.failure(QStringLiteral("tmdb/details"), {{QStringLiteral("id"), QStringLiteral("1")}}),
             QStringLiteral("The provider returned 404: ") + QString(200, QLatin1Char('b')));
    // Text that is not JSON, a bare string and a number all end alike: the last two parse, but are
    // not accepted as an answer.
    for (const char* id : {"2", "3", "4"})
      QCOMPARE(f.failure(QStringLiteral("tmdb/details"), {{QStringLiteral("id"), QString::fromLatin1(id)}}),
               QStringLiteral("The provider's answer could not be read."));
    // Moves the TMDB host to a port where no server is expected, so the connection itself fails.
    // Film 1, which gave a 404 above, now gives the transport failure, which shows that the host
    // is read anew for a lookup.
    f.env.defaults->setString(QString::fromLatin1(ExternalHosts::kTMDBAPIKey),
                              QStringLiteral("http://127.0.0.1:1"));
    // Only the beginning is compared, because the rest of the text can vary with the network
    // error.
    QVERIFY(f.failure(QStringLiteral("tmdb/details"), {{QStringLiteral("id"), QStringLiteral("1")}})
                .startsWith(QStringLiteral("The provider could not be reached")));
  }
};

QTEST_GUILESS_MAIN(ExternalLookupTest)
#include "ExternalLookupTest.moc"
