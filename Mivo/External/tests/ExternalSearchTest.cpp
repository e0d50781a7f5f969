// The searches and their text rules: cleanQuery, title normalisation, similarity and year
// extraction; TMDB, Google Books and Spotify answers read through the self-host road (the
// application's own lookup against the stubs) and the road's lookup path.
#include <QTest>

#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ResponseDecoding.hpp"
#include "External/ArtworkText.hpp"
#include "External/ExternalSearchRoad.hpp"
#include "External/SearchServices.hpp"
#include "ExternalStubs.hpp"

using namespace mivo;
using namespace mivo::testing;
using json = nlohmann::json;

namespace {

// Builds the three search services over one road, with the fixture's client, defaults and lookup
// service underneath. The backend mode is written in the constructor body, after the road and the
// services exist, so the tests depend on a mode that is set before the first search rather than
// before construction.
struct Searches {
  explicit Searches(ExternalFixture& f, bool selfHost = true)
      : api(*f.env.client), road(*f.env.defaults, api, *f.service) {
    if (selfHost)
      f.env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
  }
  // Declaration order matters here: road keeps working with api and the three services are built
  // from road, so api has to come first and the services last.
  V2DynamicAPI api;
  ExternalSearchRoad road;
  TMDBService tmdb{road};
  GoogleBooksService books{road};
  SpotifyService spotify{road};
};

}  // namespace

class ExternalSearchTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The left side of " - " becomes the artist, but the left side of " by " becomes the track, in
  // any letter case. The first separator decides: "A - B - C" keeps "B - C" as the track, and
  // "Stay By Me by The Lanterns" splits at "By". An en dash does not split. A trailing guest
  // credit is cut, yet "ft. Guest featuring Other" loses just the "featuring" part. "In Motion"
  // gains a track: prefix, while the "Song Title" left after a cut stays bare.
  void cleanQueryTable() {
    const struct {
      const char* in;
      const char* out;
    } cases[] = {
        {"Night Owls - Slow Motion", "track:Slow Motion artist:Night Owls"},
        {"Paper Boats BY The Lanterns", "track:Paper Boats artist:The Lanterns"},
        {"A - B - C", "track:B - C artist:A"},
        {"Stay By Me by The Lanterns", "track:Stay artist:Me by The Lanterns"},
        {"Artist \xE2\x80\x93 Title", "Artist \xE2\x80\x93 Title"},
        {"Song Title feat. Someone", "Song Title"},
        {"Song (feat. Someone)", "Song"},
        {"Song [ft. Someone]", "Song"},
        {"Song -feat. Someone", "Song"},
        {"Song (Live) feat. X", "Song (Live)"},
        {"Song Name ft. Guest featuring Other", "Song Name ft. Guest"},
        {"In Motion", "track:In Motion"},
        {"Daylight", "Daylight"},
        {"Silver River Lights", "Silver River Lights"},
        {"Take Me to the Sea", "Take Me to the Sea"},
        {"  \n\t ", ""},
        {"feat. Someone", ""},
        {" - Title", "- Title"},
    };
    // Reading the table as UTF-8 turns the bytes E2 80 93 into one en dash; Latin-1 would make
    // three characters of them.
    for (const auto& c : cases)
      QCOMPARE(SpotifyService::cleanQuery(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
  }

  void titleRules() {
    using namespace artwork;
    // Normalising replaces "&" by "and" without adding spaces, so "R&B" becomes "randb".
    // Punctuation goes, runs of spaces shrink to one, and accented letters are lowercased but
    // kept. A title made of punctuation alone ends up empty.
    QCOMPARE(normalizedTitle(QStringLiteral("Salt & Pepper!")), QStringLiteral("salt and pepper"));
    QCOMPARE(normalizedTitle(QStringLiteral("R&B")), QStringLiteral("randb"));
    QCOMPARE(normalizedTitle(QStringLiteral("?!")), QString());
    QCOMPARE(normalizedTitle(QStringLiteral("Amélie  (2001)")), QStringLiteral("amélie 2001"));
    // Years and words such as "Film" or "TV Show" are dropped from the search title. When nothing
    // remains, as with "Film 1999", the second argument is returned instead.
    QCOMPARE(cleanedSearchTitle(QStringLiteral("Harbor 2021 Film"), QStringLiteral("x")),
             QStringLiteral("Harbor"));
    QCOMPARE(cleanedSearchTitle(QStringLiteral("Film 1999"), QStringLiteral("Fallback")),
             QStringLiteral("Fallback"));
    // "1980s" survives because the "s" makes it more than a bare year.
    QCOMPARE(cleanedSearchTitle(QStringLiteral("The TV Show Years: 1980s"), QString()),
             QStringLiteral("The Years: 1980s"));
    QCOMPARE(extractYear(QStringLiteral("Night Train (1982)")),
             std::optional<QString>(QStringLiteral("1982")));
    // A four-digit number outside the accepted range is no year, and neither are four digits taken
    // out of a longer run such as "a19999".
    QCOMPARE(extractYear(QStringLiteral("2150")), std::nullopt);
    QCOMPARE(extractYear(QStringLiteral("a19999")), std::nullopt);
    // Equal normalised titles score 100 and a title contained in the other scores 70. The
    // remaining rows fit 60 * shared words / words of the first title, rounded down: 11 of 12
    // gives 55, and 10 of 11 gives 54.5, so 54. The measure is not symmetric: "red blue" against
    // three words shares 1 of 2 and scores 30, while the swapped pair shares 1 of 3 and scores 20.
    const struct {
      QString a, b;
      int score;
    } sims[] = {
        {QStringLiteral("Harbor"), QStringLiteral("harbor!"), 100},
        {QStringLiteral("Harbor"), QStringLiteral("Harbor Lights"), 70},
        {QStringLiteral(""), QStringLiteral("x"), 0},
        {QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12"),
         QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 zz"), 55},
        {QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11"),
         QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 zz"), 54},
        {QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 w10"), QStringLiteral("w1 w2 w3 w4 w5 w6 w7 w8 w9 zz"),
         54},
        {QStringLiteral("red blue"), QStringLiteral("blue green yellow"), 30},
        {QStringLiteral("blue green yellow"), QStringLiteral("red blue"), 20},
    };
    for (const auto& s : sims) QCOMPARE(titleSimilarity(s.a, s.b), s.score);
  }

  // Rows survive when media_type is exactly "movie" or "tv". The person, the capitalised "Movie"
  // and the row without a type are dropped, leaving ids 1 and 5.
  void tmdbSearchKeepsFilmsAndShows() {
    ExternalFixture f;
    f.setKey(kTMDBKeyAccount, QStringLiteral("k"));
    f.stub.on("/3/search/multi", 200, R"({"results":[
        {"id":1,"media_type":"movie","title":"A","vote_average":null},{"id":2,"media_type":"person"},
        {"id":3,"media_type":"Movie"},{"id":4},{"id":5,"media_type":"tv","name":"E"}],
        "total_results":5,"total_pages":1})");
    Searches s(f);
    QVERIFY_THROWS_EXCEPTION(SearchQueryTooShort, await(s.tmdb.search(QStringLiteral("a"))));
    // The length check comes before the lookup, so a one-character query costs no request.
    QCOMPARE(f.stub.server.requests.size(), 0);
    // Two spaces pass the length check because the query is not trimmed; they reach the host as
    // %20%20.
    const auto hits = await(s.tmdb.search(QStringLiteral("  ")));
    QCOMPARE(hits.size(), 2u);
    QCOMPARE(hits[0].id, 1);
    QVERIFY(!hits[0].voteAverage);
    QCOMPARE(hits[1].id, 5);
    QVERIFY(f.stub.server.requests.last().target.contains("query=%20%20"));
    await(s.tmdb.search(QStringLiteral("  ")));
    QCOMPARE(f.stub.server.requests.size(), 2);  // nothing cached
    // The stub answers by the first matching prefix, so the old route would shadow the new one
    // unless the list is emptied first.
    f.stub.routes.clear();
    // An answer without total_pages is refused as a whole, even though its result list is valid
    // and empty.
    f.stub.on("/3/search/", 200, R"({"results":[],"total_results":0})");
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, await(s.tmdb.search(QStringLiteral("ab"))));
    f.stub.routes.clear();
    // This row has no media_type and would be dropped by the filter, but its fractional id still
    // fails the search: rows are decoded before they are filtered.
    f.stub.on("/3/search/", 200, R"({"results":[{"id":1.5}],"total_results":1,"total_pages":1})");
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, await(s.tmdb.search(QStringLiteral("ab"))));
  }

  // Leading slashes and the "external/" part are removed. A route that is not under "external/",
  // such as "short", gives an empty path.
  void lookupPathOfARoute() {
    QCOMPARE(ExternalSearchRoad::lookupPath(QStringLiteral("//external/tmdb/search")),
             QStringLiteral("tmdb/search"));
    QCOMPARE(ExternalSearchRoad::lookupPath(QStringLiteral("external/books/search")),
             QStringLiteral("books/search"));
    QCOMPARE(ExternalSearchRoad::lookupPath(QStringLiteral("short")), QString());
  }

  // In cloud mode a route answers {"data": payload}; a bare TMDB answer is refused, not read.
  void cloudRouteAnswersNeedTheEnvelope() {
    // The flag says whether the body decodes. A null payload counts as readable because the data
    // key is present; an array holding an object with that key does not.
    const std::pair<const char*, bool> cases[] = {
        {R"({"data":{"results":[],"total_results":0,"total_pages":1}})", true},
        {R"({"data":null})", true},
        {R"({"results":[],"total_results":0,"total_pages":1})", false},
        {R"([{"data":1}])", false},
        {"not json", false},
    };
    for (const auto& [body, readable] : cases) {
      bool read = false;
      try {
        const ExternalRouteEnvelope envelope = decodeResponse<ExternalRouteEnvelope>(QByteArray(body), 200);
        // Set straight after decoding, so the check below the catch can tell a refused body from
        // one that was read.
        read = true;
        QCOMPARE(QByteArray::fromStdString(envelope.data.dump()),
                 QByteArray::fromStdString(json::parse(body).at("data").dump()));
      } catch (const V2ProductionAPIError& error) {
        QCOMPARE(error.errorCase(), V2ProductionAPIError::Case::decoding);
      }
      QVERIFY2(read == readable, body);
    }
  }

  void bookSearchCacheIsSharedAndBounded() {
    ExternalFixture f;
    // The cloud route fails on purpose, so that the book answers in this test come from the Google
    // Books path.
    f.stub.on("/v2/external/", 500, "down");
    // Counts the requests that reach Google Books, which is how the test tells a cached answer
    // from a fetched one.
    int answered = 0;
    f.stub.on("/books/v1/volumes", [&answered](const RecordedRequest& r) {
      ++answered;
      // An answer without an items list is a valid empty result, whereas a volume without a title,
      // as for "bad", is a decoding failure.
      if (r.target.contains("q=none")) return ScriptedAnswer(200, R"({"totalItems":0})");
      if (r.target.contains("q=bad")) return ScriptedAnswer(200, R"({"items":[{"id":"x","volumeInfo":{}}]})");
      if (r.target.contains("q=fail")) return ScriptedAnswer(500, "no");
      return ScriptedAnswer(200,
                            R"({"items":[{"id":"v1","volumeInfo":{"title":"Dune","authors":["Frank Herbert"],
          "imageLinks":{"smallThumbnail":"http:\/\/s","thumbnail":"http:\/\/t","small":"ignored"}}}]})");
    });
    Searches s(f);
    QVERIFY_THROWS_EXCEPTION(SearchQueryTooShort, await(s.books.search(QStringLiteral("a"))));
    const auto first = await(s.books.search(QStringLiteral("Dune")));
    QCOMPARE(first.size(), 1u);
    // The small image is taken from smallThumbnail; the volume's own "small" entry is not used.
    QCOMPARE(first[0].imageLinks->small, std::optional<QString>(QStringLiteral("http://s")));
    QCOMPARE(first[0].imageLinks->thumbnail, std::optional<QString>(QStringLiteral("http://t")));
    QCOMPARE(f.stub.requestsTo("/books/").first().target,
             QByteArray("/books/v1/volumes?q=Dune&maxResults=20"));
    // The key is trimmed and case-folded, so this finds the entry stored for "Dune" and the count
    // stays at 1.
    await(s.books.search(QStringLiteral("  DUNE\t")));
    QCOMPARE(answered, 1);
    QCOMPARE(await(s.books.search(QStringLiteral("none"))).size(), 0u);
    // Empty results are cached too, so the second "none" sends nothing.
    await(s.books.search(QStringLiteral("None ")));
    QCOMPARE(answered, 2);
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, await(s.books.search(QStringLiteral("bad"))));
    QVERIFY_THROWS_EXCEPTION(ExternalMetadataFailure, await(s.books.search(QStringLiteral("fail"))));
    QCOMPARE(s.books.cachedCount(), 2);  // failures leave no entry
    // The gate: while rate-limited, misses answer empty without a request.
    s.books.setRateLimitedUntil(QDateTime::currentDateTimeUtc().addSecs(60));
    const int before = answered;
    // A title not searched before is needed here, since a cached one would be answered without
    // reaching the gate.
    QCOMPARE(await(s.books.search(QStringLiteral("other title"))).size(), 0u);
    QCOMPARE(answered, before);
    QCOMPARE(GoogleBooksService::cacheKey(QStringLiteral("a ")), QStringLiteral("a"));
  }

  // A track without spotifyUrl is dropped, while wrongly typed optional fields fall back: artists
  // given as objects read as an empty list and a duration given as text reads as 0.
  void songSearchReadsTracksLeniently() {
    ExternalFixture f;
    f.stub.on("/v2/external/spotify/search", 200, R"({"data":{"tracks":[
        {"id":"1","name":"One","spotifyUrl":"u1","artists":[{"name":"x"}],"duration":"12"},
        {"id":"2","name":"Two"},
        {"id":"3","name":"Three","spotifyUrl":"u3","artists":["A","B"],"duration":5}]}})");
    Searches s(f);
    const auto tracks = await(s.spotify.searchTracks(QStringLiteral("Night Owls - Slow Motion")));
    QCOMPARE(tracks.size(), 2u);
    QCOMPARE(tracks[0].artists, QStringList());
    QCOMPARE(tracks[0].duration, 0);
    QCOMPARE(tracks[1].artists, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // No Spotify keys are set, so even in self-host mode the search goes to the cloud route. It
    // carries the text from cleanQuery, percent-encoded, with a limit of 5.
    QCOMPARE(f.stub.server.requests.last().target,
             QByteArray(
                 "/v2/external/spotify/search?limit=5&query=track%3ASlow%20Motion%20artist%3ANight%20Owls"));
  }
};

// The searches need an event loop for their requests but no windows, so a core application is
// enough.
QTEST_GUILESS_MAIN(ExternalSearchTest)
#include "ExternalSearchTest.moc"
