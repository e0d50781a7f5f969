// Recommendations: the route chosen by the kind, the query of the first four titles, self-host
// mode and empty titles sending nothing, the lenient reading of the answer, the mapping of
// TMDB, Spotify and Google Books objects (key chains, null values, fallbacks) and the JSON
// form of a recommendation.
#include <QTest>

#include "Data/V2JSONValue.hpp"
#include "External/RecommendationService.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using json = nlohmann::json;

namespace {

// Stands in for the server. The service's callbacks capture this, so they read the fields at call
// time and a test can change answer, selfHosted or fail between two asks. The same capture ties
// the service to this address: a copied or moved Harness would keep callbacks pointing at the old
// object.
struct Harness {
  QList<QPair<QString, V2QueryItems>> sent;
  json answer = json::array();
  bool selfHosted = false;
  bool fail = false;
  RecommendationService service{[this](QString path, V2QueryItems items) -> QCoro::Task<QVariant> {
                                  // Recorded before the failure check, so a request that fails is
                                  // still counted in sent.
                                  sent.append({path, items});
                                  // Inside a coroutine the exception is kept in the task and comes
                                  // out where the task is awaited, not at the call.
                                  if (fail) throw std::runtime_error("offline");
                                  co_return V2JSONValue::fromJson(answer).foundationObject();
                                },
                                [this] { return selfHosted; },
                                [] { return QUrl(QStringLiteral("https://images.example")); }};

  // Takes the whole path through routing, sending and reading the answer, and blocks until the
  // task has finished.
  std::vector<Recommendation> ask(QStringList titles, const QString& kind) {
    return await(service.recommendations(std::move(titles), kind));
  }
  // Skips sending and maps one object directly. The id is fixed at "1", so the objects in the
  // mapping tests need none; an empty result means the object was refused.
  std::optional<Recommendation> map(const json& object, RecommendationSource source) {
    return service.makeRecommendation(object, QStringLiteral("1"), source);
  }
};

// Gives the first match. A missing key and a key without a value both come back as a null string,
// so callers can't tell them apart.
QString itemValue(const V2QueryItems& items, const char* name) {
  for (const auto& [key, value] : items)
    if (key == QLatin1String(name)) return value.value_or(QString());
  return {};
}

}  // namespace

// Each slot that needs a service builds its own Harness, so no recorded request or changed answer
// passes from one test to the next.
class RecommendationTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void routeAndQuery() {
    Harness h;
    // Five titles go in and the fifth, "Epsilon", must not reach the query.
    h.ask({"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}, QStringLiteral("Movie"));
    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.sent[0].first, QStringLiteral("external/tmdb/search"));
    // Compared as a whole list, so an extra item or another order fails too.
    const V2QueryItems expected{{"query", QStringLiteral("Alpha Beta Gamma Delta")},
                                {"limit", QStringLiteral("12")},
                                {"type", QStringLiteral("multi")}};
    QCOMPARE(h.sent[0].second, expected);

    // Kinds are matched by part of the word and without regard to case: "ALBUMS" goes to Spotify.
    // "Songbook" holds both "song" and "book", and the music check has to win. Unknown and empty
    // kinds fall back to TMDB. The books route names its count maxResults where the others use
    // limit.
    const struct {
      const char* kind;
      const char* path;
      const char* countKey;
    } kinds[] = {
        {"Songbook", "external/spotify/search", "limit"},
        {"Music", "external/spotify/search", "limit"},
        {"ALBUMS", "external/spotify/search", "limit"},
        {"Audiobook", "external/books/search", "maxResults"},
        {"Podcast", "external/tmdb/search", "limit"},
        {"", "external/tmdb/search", "limit"},
    };
    for (const auto& c : kinds) {
      const auto target = RecommendationService::route(QStringLiteral("q"), QString::fromLatin1(c.kind));
      QCOMPARE(target.path, QString::fromLatin1(c.path));
      QCOMPARE(target.items.front().first, QStringLiteral("query"));
      QCOMPARE(itemValue(target.items, c.countKey), QStringLiteral("12"));
    }
    QCOMPARE(RecommendationService::route("q", "Audiobook").source, RecommendationSource::googleBooks);
    QCOMPARE(RecommendationService::route("q", "Songbook").source, RecommendationSource::spotify);
    // Titles are used as they are: two titles, one with spaces.
    h.ask({" Night  Train ", "Blue"}, QStringLiteral("song"));
    // Two spaces stand before "Blue": one ends the first title, the other joins the titles.
    // Trimming or collapsing spaces would break this.
    QCOMPARE(itemValue(h.sent.back().second, "query"), QStringLiteral(" Night  Train  Blue"));
  }

  void nothingSentWithoutTitlesOrInSelfHostMode() {
    Harness h;
    QVERIFY(h.ask({}, QStringLiteral("Movie")).empty());
    h.selfHosted = true;
    // This answer would give one recommendation if it were asked for, so the empty result below
    // can't come from an empty answer.
    h.answer = json::array({{{"id", 1}, {"title", "X"}}});
    QVERIFY(h.ask({"Alpha"}, QStringLiteral("Movie")).empty());
    // Covers both asks above, since they share one Harness.
    QVERIFY(h.sent.isEmpty());
  }

  // An exception from the request passes through unchanged; it is not turned into an empty list,
  // which would look like an answer without matches.
  void failuresReachTheCaller() {
    Harness h;
    h.fail = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, h.ask({"Alpha"}, QStringLiteral("Book")));
  }

  void answerShapesAndIds() {
    Harness h;
    // Three of the six survive. Numeric ids become text, 550 as "550" and 7.0 as "7" without a
    // decimal part. A null or missing id drops the object. "name" serves when "title" is absent,
    // but a null "title" ends the search, so "x" is dropped although it has a name.
    const json items = json::array({{{"id", 550}, {"title", "Fight"}},
                                    {{"id", nullptr}, {"title", "Skipped"}},
                                    {{"title", "No id"}},
                                    {{"id", "tt1"}, {"name", "By name"}},
                                    {{"id", "x"}, {"title", nullptr}, {"name", "Title null"}},
                                    {{"id", 7.0}, {"title", "Seven"}}});
    // The same items in four wrappings must give the same result. In the third, "tracks" is a list
    // of numbers and is passed over in favour of "items".
    const struct {
      const char* label;
      json answer;
    } shapes[] = {
        {"array", items},
        {"results", {{"results", items}}},
        {"first key holding objects wins", {{"tracks", json::array({1, 2})}, {"items", items}}},
        {"inside data", {{"data", {{"books", items}}}}},
    };
    for (const auto& shape : shapes) {
      h.answer = shape.answer;
      const auto got = h.ask({"Alpha"}, QStringLiteral("Movie"));
      QStringList ids;
      // Joining id and title in one string checks the pairing and the order of the answer
      // together.
      for (const auto& r : got) ids << r.id + ":" + r.title;
      QCOMPARE(ids, (QStringList{"550:Fight", "tt1:By name", "7:Seven"}));
    }
    // An object without any list of objects counts as no results, not as an error.
    h.answer = {{"message", "nothing"}};
    QVERIFY(h.ask({"Alpha"}, QStringLiteral("Movie")).empty());
  }

  void tmdbAndSpotifyMapping() {
    Harness h;
    const auto poster = h.map({{"title", "Harbor"}, {"poster_path", "/p.jpg"}}, RecommendationSource::tmdb);
    QCOMPARE(poster->imageUrl, QUrl("https://images.example/t/p/w500/p.jpg"));
    // Unlike a null title, a null imageUrl does not block the fallback to poster_path.
    const auto nullImage = h.map({{"title", "Harbor"}, {"imageUrl", nullptr}, {"poster_path", "/p.jpg"}},
                                 RecommendationSource::tmdb);
    QCOMPARE(nullImage->imageUrl, QUrl("https://images.example/t/p/w500/p.jpg"));
    const auto ownImage =
        h.map({{"title", "Harbor"}, {"posterUrl", "https://a.example/x.png"}, {"poster_path", "/p"}},
              RecommendationSource::tmdb);
    QCOMPARE(ownImage->imageUrl, QUrl("https://a.example/x.png"));
    // A string that is present but is no address gives no image at all; poster_path is not tried
    // after it.
    const auto badImage = h.map({{"title", "Harbor"}, {"imageUrl", "not an address"}, {"poster_path", "/p"}},
                                RecommendationSource::tmdb);
    QVERIFY(!badImage->imageUrl);

    const auto series =
        h.map({{"name", "Show"}, {"first_air_date", "2019-05-01"}}, RecommendationSource::tmdb);
    QCOMPARE(series->year, QStringLiteral("2019"));
    // A null release_date stops the search, so the year is not taken from first_air_date.
    const auto nullDate =
        h.map({{"name", "Show"}, {"release_date", nullptr}, {"first_air_date", "2019-05-01"}},
              RecommendationSource::tmdb);
    QVERIFY(!nullDate->year);
    const auto ownYear = h.map({{"name", "Show"}, {"year", "1999"}, {"release_date", "2001-01-01"}},
                               RecommendationSource::tmdb);
    QCOMPARE(ownYear->year, QStringLiteral("1999"));

    const auto rated =
        h.map({{"title", "T"}, {"vote_average", 7}, {"overview", "O"}, {"url", "https://t.example/1"}},
              RecommendationSource::tmdb);
    QCOMPARE(rated->rating, 7.0);
    QCOMPARE(rated->overview, QStringLiteral("O"));
    QCOMPARE(rated->externalUrl, QUrl("https://t.example/1"));
    // The first rating key present decides, even with the wrong type: "high" leaves the rating
    // empty and the 7 is not used.
    const auto wrongRating =
        h.map({{"title", "T"}, {"rating", "high"}, {"vote_average", 7}}, RecommendationSource::tmdb);
    QVERIFY(!wrongRating->rating);

    const auto track =
        h.map({{"name", "Song"}, {"artists", {"A", "B"}}, {"subtitle", "S"}}, RecommendationSource::spotify);
    QCOMPARE(track->subtitle, QStringLiteral("A, B"));
    QCOMPARE(track->source, RecommendationSource::spotify);
    // An empty artists list still counts as a list and joins to an empty subtitle, so "S" is not
    // used.
    const auto noArtists = h.map({{"name", "Song"}, {"artists", json::array()}, {"subtitle", "S"}},
                                 RecommendationSource::spotify);
    QCOMPARE(noArtists->subtitle, QString(""));
    // One element that is not a string rejects the whole list, and the subtitle falls back to "S"
    // instead of a partial "A".
    const auto mixedArtists =
        h.map({{"name", "Song"}, {"artists", {"A", 3}}, {"subtitle", "S"}}, RecommendationSource::spotify);
    QCOMPARE(mixedArtists->subtitle, QStringLiteral("S"));
    QVERIFY(!h.map({{"name", 5}}, RecommendationSource::spotify));
  }

  void googleBooksMapping() {
    Harness h;
    const auto book = h.map({{"volumeInfo",
                              {{"title", "Dune"},
                               {"authors", {"Frank Herbert"}},
                               {"description", "Sand"},
                               {"imageLinks", {{"smallThumbnail", "http://books.example/c?id=1&zoom=1"}}},
                               {"previewLink", "https://books.example/p"},
                               {"averageRating", 4.5},
                               {"publishedDate", "1965-08-01"}}}},
                            RecommendationSource::googleBooks);
    QVERIFY(book);
    QCOMPARE(book->title, QStringLiteral("Dune"));
    QCOMPARE(book->subtitle, QStringLiteral("Frank Herbert"));
    // The address came in as http and must leave as https with its query intact.
    QCOMPARE(book->imageUrl, QUrl("https://books.example/c?id=1&zoom=1"));
    QCOMPARE(book->externalUrl, QUrl("https://books.example/p"));
    QCOMPARE(book->rating, 4.5);
    QCOMPARE(book->year, QStringLiteral("1965"));
    // "thumbnail" is the first key of the chain: null stops it.
    const auto nullThumb = h.map(
        {{"volumeInfo",
          {{"title", "T"}, {"imageLinks", {{"thumbnail", nullptr}, {"smallThumbnail", "https://x/y"}}}}}},
        RecommendationSource::googleBooks);
    QVERIFY(!nullThumb->imageUrl);
    // The title is read inside volumeInfo only; one at the top level does not count.
    QVERIFY(!h.map({{"title", "Top-level title"}}, RecommendationSource::googleBooks));
    QVERIFY(!h.map({{"volumeInfo", {{"subtitle", "no title"}}}}, RecommendationSource::googleBooks));
  }

  void jsonForm() {
    // Filled by position, and neighbouring fields share types, so reordering the struct's fields
    // could still compile while shifting these values.
    Recommendation full{"550",
                        "Fight",
                        "David",
                        "Soap",
                        QUrl("https://i.example/p.jpg"),
                        QUrl("https://t.example/550"),
                        8.4,
                        "1999",
                        RecommendationSource::googleBooks};
    const json encoded = full.encode();
    QCOMPARE(QString::fromStdString(encoded.at("source").get<std::string>()), QStringLiteral("googleBooks"));
    QCOMPARE(Recommendation::decode(encoded), full);
    const Recommendation bare{"1", "T", {}, {}, {}, {}, {}, {}, RecommendationSource::tmdb};
    // Empty optional fields are left out of the JSON, not written as null.
    QVERIFY(bare.encode() == (json{{"id", "1"}, {"title", "T"}, {"source", "tmdb"}}));
    QCOMPARE(Recommendation::decode(json{{"id", "1"}, {"title", "T"}, {"source", "tmdb"}}), bare);
    // Decoding is strict where reading an answer is lenient: a numeric id or a rating of "high"
    // throws here, while an answer's numeric id becomes text and its bad rating is just left
    // empty.
    const json bad[] = {
        {{"title", "T"}, {"source", "tmdb"}},
        {{"id", "1"}, {"title", "T"}, {"source", "imdb"}},
        {{"id", "1"}, {"title", "T"}},
        {{"id", 1}, {"title", "T"}, {"source", "tmdb"}},
        {{"id", "1"}, {"title", "T"}, {"source", "tmdb"}, {"rating", "high"}},
    };
    for (const json& value : bad)
      QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, Recommendation::decode(value));
  }
};

QTEST_MAIN(RecommendationTest)
#include "RecommendationTest.moc"
