// ResourceArtworkResolver over the real searches and lookup, in self-host mode with own keys,
// against the loopback stubs: the window of lookups, joining, the cache and remembered misses,
// the scoring of films, books and songs, a reset during a lookup, and the waits on a shared lookup
// ending with their owners or the resolver.
#include <QTest>
#include <QUrlQuery>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "External/ResourceArtworkResolver.hpp"
#include "External/SearchServices.hpp"
#include "ExternalStubs.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

ResourceItem item(const QString& type, const QString& name, std::optional<QString> subtitle = std::nullopt,
                  std::optional<QString> searchQuery = std::nullopt) {
  ResourceItem r;
  r.type = type;
  r.name = name;
  r.subtitle = std::move(subtitle);
  r.searchQuery = std::move(searchQuery);
  return r;
}

// Members are built in the order they are declared, and each one takes the ones before it: api
// needs the client, road needs api, the three services need road, and the resolver needs the
// services. Keep that order when adding a member.
struct ResolverFixture : ExternalFixture {
  // Runs after the members below are built, so the mode and keys change under services that
  // already exist; no lookup has started by then.
  ResolverFixture() {
    env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    setKey(kTMDBKeyAccount, QStringLiteral("k"));
    setKey(kGoogleBooksKeyAccount, QStringLiteral("g"));
    setKey(kSpotifyClientIDAccount, QStringLiteral("id"));
    setKey(kSpotifyClientSecretAccount, QStringLiteral("secret"));
    // Song lookups fetch this app token before they search, so the route has to exist for them;
    // film and book lookups do not use it.
    stub.on("/api/token", 200, R"({"access_token":"app"})");
  }
  std::vector<ResourceItem> resolve(std::vector<ResourceItem> items, int limit = 4) {
    return await(resolver.resolve(std::move(items), limit));
  }
  // An item without an address gives an empty string, so a missing picture shows up as a plain
  // mismatch in QCOMPARE.
  QString imageOf(const ResourceItem& r) { return r.imageUrl ? r.imageUrl->toString() : QString(); }
  // The expected address is the image host, the w500 size folder and the poster_path of the hit:
  // "/h.jpg" becomes the stub's host followed by /t/p/w500/h.jpg.
  QString poster(const char* path) { return stub.host() + QStringLiteral("/t/p/w500") + QLatin1String(path); }

  V2DynamicAPI api{*env.client};
  ExternalSearchRoad road{*env.defaults, api, *service};
  TMDBService tmdb{road};
  GoogleBooksService books{road};
  SpotifyService spotify{road};
  // The image host is handed over as a function, so it is asked of the service when needed and not
  // fixed at construction.
  ResourceArtworkResolver resolver{tmdb, books, spotify, [this] { return service->hosts().tmdbImages; }};
};

// What one resolve of a single item told: its address, "none", or "stopped".
QCoro::Task<void> tell(QCoro::Task<std::vector<ResourceItem>> resolving, QString& told) {
  // While the resolve is still waiting, told keeps its old value. An empty string therefore means
  // "not finished" to the caller, which must keep the string alive as long as the task.
  try {
    const std::vector<ResourceItem> out = co_await std::move(resolving);
    told = out.at(0).imageUrl ? out.at(0).imageUrl->toString() : QStringLiteral("none");
  } catch (const ServiceClosed&) {
    told = QStringLiteral("stopped");
  }
}

// Whose end cuts the waiting short: the owner passed with the first resolve, the owner passed with
// the second, or the resolver both of them wait in.
enum class Ending { firstCallersOwner, joinersOwner, resolver };

}  // namespace

class ArtworkResolverTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void nothingToLookUpSendsNothing() {
    ResolverFixture f;
    // None of these types has a search behind it. The second one shows that the type is not
    // trimmed: " movie" with its leading space does not count as a film.
    std::vector<ResourceItem> items{item(QStringLiteral("recipe"), QStringLiteral("Soup")),
                                    item(QStringLiteral(" movie"), QStringLiteral("Heat")),
                                    item(QStringLiteral("podcast"), QStringLiteral("Talk"))};
    const auto out = f.resolve(items);
    // Items that cannot be looked up still come back, so the result has the length of the input.
    QCOMPARE(out.size(), 3u);
    QCOMPARE(f.stub.server.requests.size(), 0);
    // With a limit of 0 even a book, which would otherwise be searched, comes back without an
    // address.
    QCOMPARE(f.resolve(std::vector<ResourceItem>{item(QStringLiteral("book"), QStringLiteral("Dune"))}, 0)[0]
                 .imageUrl,
             std::nullopt);
  }

  void windowOfFourKeepsOrderAndJoinsKeys() {
    ResolverFixture f;
    // Echoes the searched title back as the title of the only hit, so every book matches its own
    // answer and gets a cover address that names it. That is how the order of the results can be
    // checked.
    f.stub.on("/books/v1/volumes", [](const RecordedRequest& r) {
      const QByteArray title =
          QUrlQuery(QUrl::fromEncoded("http://x" + r.target)).queryItemValue("q").toUtf8();
      return ScriptedAnswer(200, R"({"items":[{"id":"v","volumeInfo":{"title":")" + title +
                                     R"(","imageLinks":{"thumbnail":"http:\/\/covers/)" + title.toLower() +
                                     R"(?zoom=1"}}}]})");
    });
    std::vector<ResourceItem> items;
    items.reserve(11);
    for (int i = 0; i < 10; ++i)
      items.push_back(item(QStringLiteral("Book"), QStringLiteral("Title%1").arg(i)));
    // Placed inside the first window of four, so an item that needs no lookup sits among those
    // that do. The books after it move up by one: Title9 ends at index 10.
    items.insert(items.begin() + 3, item(QStringLiteral("recipe"), QStringLiteral("Soup")));
    const auto out = f.resolve(items);
    QCOMPARE(out.size(), 11u);
    // Ten lookups were needed and the helper's default limit is 4, so the window was filled but
    // never exceeded.
    QCOMPARE(f.resolver.peakRunningLookups(), 4);
    QCOMPARE(out[3].imageUrl, std::nullopt);
    QCOMPARE(f.imageOf(out[0]), QStringLiteral("https://covers/title0?zoom=2"));
    QCOMPARE(f.imageOf(out[10]), QStringLiteral("https://covers/title9?zoom=2"));
    QCOMPARE(f.stub.requestsTo("/books/").size(), 10);
    // Found addresses are cached: the same list again sends nothing.
    f.resolve(items);
    QCOMPARE(f.stub.requestsTo("/books/").size(), 10);
    QCOMPARE(f.resolver.inFlightCount(), 0);

    // ‘Movie’ and ‘movie’ with one name share a key and one lookup.
    f.stub.on(
        "/3/search/movie", 200,
        R"({"results":[{"id":1,"title":"Harbor","poster_path":"/h.jpg"}],"total_results":1,"total_pages":1})");
    // Both items are in one call, so the second finds the first one's lookup still running or
    // already cached; either way a single request has to serve both.
    const auto films = f.resolve({item(QStringLiteral("Movie"), QStringLiteral("Harbor")),
                                  item(QStringLiteral("movie"), QStringLiteral("Harbor"))});
    QCOMPARE(f.stub.requestsTo("/3/").size(), 1);
    QCOMPARE(f.imageOf(films[0]), f.poster("/h.jpg"));
    QCOMPARE(f.imageOf(films[1]), f.poster("/h.jpg"));
  }

  void missesAreRememberedUntilReset() {
    ResolverFixture f;
    f.stub.on("/books/v1/volumes", 200, R"({"totalItems":0})");
    const std::vector<ResourceItem> items{item(QStringLiteral("book"), QStringLiteral("Nothing Here"))};
    f.resolve(items);
    f.resolve(items);
    // The second resolve sent nothing, because an empty answer is kept under the item's key just
    // as a found address is.
    QCOMPARE(f.stub.requestsTo("/books/").size(), 1);
    f.resolver.reset();
    // The book service is cleared along with the resolver, so that neither can answer from what it
    // kept and the next resolve has to send a request.
    f.books.clear();
    f.resolve(items);
    QCOMPARE(f.stub.requestsTo("/books/").size(), 2);
  }

  void filmScoring() {
    ResolverFixture f;
    f.stub.on("/3/search/movie?api_key=k&query=Harbor%202021%20Film", 200,
              R"({"results":[],"total_results":0,"total_pages":0})");
    // This address is also the beginning of the one above, so the test relies on the full title's
    // request getting the empty answer and only the shortened title getting these hits. Hit 3
    // carries the item's exact name but has no poster, so it cannot supply the picture.
    f.stub.on("/3/search/movie?api_key=k&query=Harbor", 200, R"({"results":[
        {"id":1,"title":"Harbor","release_date":"2019-01-01","poster_path":"/a.jpg"},
        {"id":2,"title":"Harbor","release_date":"2021-05-01","poster_path":"/b.jpg"},
        {"id":3,"title":"Harbor 2021 Film"}],"total_results":3,"total_pages":1})");
    const auto out = f.resolve({item(QStringLiteral("movie"), QStringLiteral("Harbor 2021 Film"))});
    // The cleaned title was searched after the full one found nothing; the year 2021 wins.
    QCOMPARE(f.stub.requestsTo("/3/").size(), 2);
    QCOMPARE(f.imageOf(out[0]), f.poster("/b.jpg"));
    // The key is type, name and subtitle in lower case, joined by bars. A missing subtitle leaves
    // its place empty but keeps the bar, and the name goes in whole, with the year and "Film" that
    // the search may drop.
    QCOMPARE(
        ResourceArtworkResolver::cacheKey(item(QStringLiteral("movie"), QStringLiteral("Harbor 2021 Film"))),
        QStringLiteral("movie|harbor 2021 film|"));
    QCOMPARE(ResourceArtworkResolver::cacheKey(
                 item(QStringLiteral("Movie"), QStringLiteral("Harbor"), QStringLiteral("2021"))),
             QStringLiteral("movie|harbor|2021"));

    // No year on the item: the undated hit takes the bonus. TV keeps only shows.
    f.stub.on("/3/search/multi", 200, R"({"results":[
        {"id":1,"media_type":"tv","name":"Coast","first_air_date":"2001-01-01","poster_path":"/d.jpg"},
        {"id":2,"media_type":"tv","name":"Coast","poster_path":"/u.jpg"},
        {"id":3,"media_type":"movie","title":"Coast","poster_path":"/m.jpg"}],"total_results":3,"total_pages":1})");
    QCOMPARE(f.imageOf(f.resolve({item(QStringLiteral("TV Show"), QStringLiteral("Coast"))})[0]),
             f.poster("/u.jpg"));
  }

  void bookScoringAndCovers() {
    const struct {
      const char* subtitle;
      const char* expected;
    } cases[] = {{"J. Example", "https://covers/author"}, {"1965", "https://covers/year"}};
    // The two hits share a title, so the subtitle alone decides. "J. Example" matches the author
    // of the first; "1965" matches the year at the start of the second's date, 1965-08-01. A fresh
    // fixture for each case keeps one case's cached address out of the other, and the covers come
    // out as https.
    for (const auto& c : cases) {
      ResolverFixture f;
      f.stub.on("/books/v1/volumes", 200, R"({"items":[
          {"id":"1","volumeInfo":{"title":"Sand","authors":["J. Example"],"publishedDate":"1970","imageLinks":{"smallThumbnail":"http:\/\/covers/author"}}},
          {"id":"2","volumeInfo":{"title":"Sand","authors":["Other"],"publishedDate":"1965-08-01","imageLinks":{"smallThumbnail":"http:\/\/covers/year"}}}]})");
      QCOMPARE(f.imageOf(f.resolve({item(QStringLiteral("book"), QStringLiteral("Sand"),
                                         QString::fromLatin1(c.subtitle))})[0]),
               QString::fromLatin1(c.expected));
    }
    // The first address wins when there is one, and keeps its zoom. The second is used only in its
    // absence, and then zoom=1 is raised to zoom=2.
    QCOMPARE(ResourceArtworkResolver::bookCoverURL(QStringLiteral("http://a/s?zoom=1"),
                                                   QStringLiteral("http://a/t?zoom=1")),
             QUrl(QStringLiteral("https://a/s?zoom=1")));
    QCOMPARE(ResourceArtworkResolver::bookCoverURL(std::nullopt, QStringLiteral("http://a/t?zoom=1")),
             QUrl(QStringLiteral("https://a/t?zoom=2")));
    // With neither address there is no cover, which is not the same as an empty address.
    QCOMPARE(ResourceArtworkResolver::bookCoverURL(std::nullopt, std::nullopt), std::nullopt);
    // A cover on the configured loopback books host keeps plain http, which is all it serves.
    const QList<QUrl> stub{QUrl(QStringLiteral("http://127.0.0.1:8124"))};
    QCOMPARE(
        ResourceArtworkResolver::bookCoverURL(QStringLiteral("http://127.0.0.1:8124/s"), std::nullopt, stub),
        QUrl(QStringLiteral("http://127.0.0.1:8124/s")));
    QCOMPARE(ResourceArtworkResolver::bookCoverURL(std::nullopt,
                                                   QStringLiteral("http://127.0.0.1:8124/t?zoom=1"), stub),
             QUrl(QStringLiteral("http://127.0.0.1:8124/t?zoom=2")));
    // Port 9 is not the configured 8124, so the exception for plain http does not apply: the same
    // machine on another port is still moved to https.
    QCOMPARE(
        ResourceArtworkResolver::bookCoverURL(QStringLiteral("http://127.0.0.1:9/s"), std::nullopt, stub),
        QUrl(QStringLiteral("https://127.0.0.1:9/s")));
  }

  void songScoring() {
    ResolverFixture f;
    f.stub.on("/v1/search", 200, R"({"tracks":{"items":[
        {"id":"a","name":"Blue","album":{"name":"x"}},
        {"id":"b","name":"Blue","album":{"images":[{"url":"https:\/\/art/b"}]}},
        {"id":"c","name":"Blue","album":{"images":[{"url":"https:\/\/art/c"}]}}]}})");
    // All three names match equally. The first has no album picture and is passed over; of the two
    // that have one, the earlier in the answer wins.
    QCOMPARE(f.imageOf(f.resolve({item(QStringLiteral("song"), QStringLiteral("Blue"))})[0]),
             QStringLiteral("https://art/b"));
    // Clearing removes the token route as well, so it is registered again together with the new
    // search answer.
    f.stub.routes.clear();
    f.stub.on("/api/token", 200, R"({"access_token":"app"})");
    // The only hit matches by name but has no picture, so the item stays without an address. The
    // new name also keeps the cached "Blue" out of play.
    f.stub.on("/v1/search", 200, R"({"tracks":{"items":[{"id":"a","name":"Green"}]}})");
    QCOMPARE(f.resolve({item(QStringLiteral("music"), QStringLiteral("Green"))})[0].imageUrl, std::nullopt);
  }

  void resetDuringALookup() {
    ResolverFixture f;
    f.stub.on(
        "/books/v1/volumes", 200,
        R"({"items":[{"id":"1","volumeInfo":{"title":"Late","imageLinks":{"thumbnail":"http:\/\/c/l"}}}]})");
    // The task runs up to its first real wait before resolve returns, so the lookup is already in
    // flight on the next line, although the event loop has not turned yet.
    auto running = f.resolver.resolve({item(QStringLiteral("book"), QStringLiteral("Late"))}, 4);
    QCOMPARE(f.resolver.inFlightCount(), 1);
    f.resolver.reset();
    QCOMPARE(f.resolver.inFlightCount(), 0);
    QCOMPARE(f.resolver.cachedCount(), 0);
    const auto out = await(std::move(running));
    // The answer arrives after the reset and is dropped: the waiting caller gets its item back
    // without an address, and nothing enters the emptied cache.
    QCOMPARE(out[0].imageUrl, std::nullopt);
    QCOMPARE(f.resolver.cachedCount(), 0);
  }

  // Two resolves share one lookup; whichever owner ends stops its own wait inside the end, and
  // the lookup goes on for the other. The resolver's destruction stops both inside it.
  void aSharedLookupsWaitsEndWithTheirOwners_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("firstStopped");
    QTest::addColumn<bool>("joinerStopped");
    QTest::newRow("the first caller's owner") << Ending::firstCallersOwner << true << false;
    QTest::newRow("the joining caller's owner") << Ending::joinersOwner << false << true;
    QTest::newRow("the resolver") << Ending::resolver << true << true;
  }

  void aSharedLookupsWaitsEndWithTheirOwners() {
    QFETCH(Ending, ending);
    QFETCH(bool, firstStopped);
    QFETCH(bool, joinerStopped);
    ResolverFixture f;
    f.stub.on(
        "/books/v1/volumes", 200,
        R"({"items":[{"id":"1","volumeInfo":{"title":"Late","imageLinks":{"thumbnail":"https:\/\/c/l"}}}]})");
    // A resolver of its own, held by pointer, so that one case can destroy it while both waits are
    // open. It is declared after the fixture and so goes away before the services it uses.
    auto resolver = std::make_unique<ResourceArtworkResolver>(f.tmdb, f.books, f.spotify,
                                                              [&f] { return f.service->hosts().tmdbImages; });
    OutsideWaits firstOwner;
    OutsideWaits joinerOwner;
    const std::vector<ResourceItem> late{item(QStringLiteral("book"), QStringLiteral("Late"))};
    QString firstTold;
    QString joinerTold;
    // Both calls ask for the same item, so the second joins the first one's lookup, and the count
    // in flight stays at 1.
    auto first = tell(resolver->resolve(late, 4, firstOwner.ref()), firstTold);
    auto joiner = tell(resolver->resolve(late, 4, joinerOwner.ref()), joinerTold);
    QCOMPARE(resolver->inFlightCount(), 1);
    // The stub's answer needs a turn of the event loop, so neither caller can have been told
    // anything yet.
    QVERIFY(firstTold.isEmpty() && joinerTold.isEmpty());

    switch (ending) {
      case Ending::firstCallersOwner:
        firstOwner.end();
        break;
      case Ending::joinersOwner:
        joinerOwner.end();
        break;
      case Ending::resolver:
        // Destroying the resolver must resume both waits with ServiceClosed before reset returns.
        resolver.reset();
        break;
    }
    // Inside the end: no turn of the event loop.
    QCOMPARE(firstTold == QStringLiteral("stopped"), firstStopped);
    QCOMPARE(joinerTold == QStringLiteral("stopped"), joinerStopped);
    // Nothing is left to wait for once the resolver is gone; both tasks must already have run to
    // their end.
    if (!resolver) {
      QVERIFY(first.isReady() && joiner.isReady());
      return;
    }
    const QString found = QStringLiteral("https://c/l");
    // From here the event loop runs and the shared lookup completes. The caller whose owner ended
    // keeps "stopped", while the other gets the address.
    QTRY_VERIFY(first.isReady() && joiner.isReady());
    QCOMPARE(firstTold, firstStopped ? QStringLiteral("stopped") : found);
    QCOMPARE(joinerTold, joinerStopped ? QStringLiteral("stopped") : found);
    // Ending one caller's wait, even the one that began the lookup, neither cancelled the request
    // nor made the other caller send its own.
    QCOMPARE(f.stub.requestsTo("/books/").size(), 1);
  }
};

QTEST_GUILESS_MAIN(ArtworkResolverTest)
#include "ArtworkResolverTest.moc"
