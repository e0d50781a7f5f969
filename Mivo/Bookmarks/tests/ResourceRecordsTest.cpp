// Resource type normalisation, artwork hosts, the resource entry parser and the resource and
// discovery records.
#include <QTest>

#include "Bookmarks/BookmarkTimedCache.hpp"
#include "Bookmarks/ResourceItem.hpp"
#include "Bookmarks/ResourceTypes.hpp"
#include "SharedMetaTypes.hpp"

using namespace mivo;
using nlohmann::json;

namespace {

// Wraps the text in an optional because the host check also accepts a missing URL.
std::optional<QUrl> url(const char* text) { return QUrl(QString::fromLatin1(text)); }

}  // namespace

// The tests go from the type names and picture hosts up to the parser that combines them, then to
// the records' stored forms. Most are tables with one rule to a row.
class ResourceRecordsTest : public QObject {
  Q_OBJECT

 private slots:
  // Known names match whatever their case; surrounding spaces and a hyphen do not matter either.
  // An unknown name comes back exactly as given, spaces included. The match is on whole names, so
  // "film" becomes "Movie" while "Films" stays.
  void normalisation_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("tv show padded") << "  TV-Show "
                                    << "TV Show";
    QTest::newRow("films unchanged") << "Films"
                                     << "Films";
    QTest::newRow("youtube channel") << "YouTube Channel"
                                     << "YouTube Channel";
    QTest::newRow("podcast unchanged") << "Podcast"
                                       << "Podcast";
    QTest::newRow("film") << "film"
                          << "Movie";
    QTest::newRow("series") << "Series"
                            << "TV Show";
    QTest::newRow("track") << "TRACK"
                           << "Song";
    QTest::newRow("link") << "links"
                          << "Website";
    QTest::newRow("cooking") << "cooking"
                             << "Recipe";
    QTest::newRow("learning") << "Learning"
                              << "Course";
    QTest::newRow("untrimmed other") << " Podcast "
                                     << " Podcast ";
  }
  void normalisation() {
    QFETCH(QString, input);
    QTEST(normalizedResourceType(input), "canonical");
  }

  // Lists the spellings that belong to a type. This lookup does not normalise first: "Series"
  // normalises to "TV Show", yet its only alias is "Series" itself. A name without a group returns
  // as a list of one, in its original case.
  void aliases_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("aliases");
    QTest::newRow("tv show") << "TV Show"
                             << QStringList{"tv_show", "tv_shows", "tv", "show", "shows", "series"};
    QTest::newRow("series") << "Series" << QStringList{"Series"};
    QTest::newRow("learning") << "Learning"
                              << QStringList{"course", "courses", "tutorial", "tutorials", "education"};
    QTest::newRow("tutorial") << "Tutorial" << QStringList{"Tutorial"};
    QTest::newRow("movie") << "Movie" << QStringList{"movie", "movies", "film"};
    QTest::newRow("products") << "products" << QStringList{"product", "products", "shopping"};
  }
  void aliases() {
    QFETCH(QString, input);
    QTEST(resourceTypeAliases(input), "aliases");
  }

  void artwork_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("upgraded");
    QTest::addColumn<bool>("lookup");
    // A Google Books cover is moved to https and its zoom is raised from 1 to 2 to get the larger
    // picture.
    QTest::newRow("book google") << "Book"
                                 << "http://books.google.com/books/content?id=1&zoom=1"
                                 << "https://books.google.com/books/content?id=1&zoom=2" << false;
    // An empty upgraded column means no usable URL. For a book, a cover on another host counts as
    // none, and a lookup is asked for.
    QTest::newRow("book other host") << "Book"
                                     << "https://covers.example.com/1.jpg" << QString() << true;
    QTest::newRow("film tmdb") << "Movie"
                               << "https://image.tmdb.org/t/p/w500/a.jpg"
                               << "https://image.tmdb.org/t/p/w500/a.jpg" << false;
    QTest::newRow("film mirror") << "Movie"
                                 << "https://mirror.example.com/t/p/a.jpg" << QString() << true;
    QTest::newRow("song apple") << "Song"
                                << "https://is1-ssl.mzstatic.com/a.jpg"
                                << "https://is1-ssl.mzstatic.com/a.jpg" << false;
    QTest::newRow("song spotify") << "Song"
                                  << "https://i.scdn.co/image/ab"
                                  << "https://i.scdn.co/image/ab" << false;
    QTest::newRow("song without image") << "Song" << QString() << QString() << true;
    // Locations have no list of accepted hosts, so their picture is kept as it is.
    QTest::newRow("place keeps any") << "Location"
                                     << "https://example.com/p.jpg"
                                     << "https://example.com/p.jpg" << false;
    // A missing picture alone does not ask for a lookup; the type decides as well.
    QTest::newRow("recipe without image") << "Recipe" << QString() << QString() << false;
    // The type is not normalised at this stage. The raw spelling is not held to the film hosts, so
    // callers should set the canonical name first.
    QTest::newRow("raw tv_show keeps") << "tv_show"
                                       << "https://example.com/p.jpg"
                                       << "https://example.com/p.jpg" << false;
  }
  void artwork() {
    QFETCH(QString, type);
    QFETCH(QString, image);
    ResourceItem item;
    item.name = "x";
    item.type = type;
    // The field stays unset for an empty column, so the row tests a missing URL and not a present
    // but empty one.
    if (!image.isEmpty()) item.imageUrl = QUrl(image);
    const auto upgraded = item.upgradedImageURL();
    QTEST(upgraded ? upgraded->toString() : QString(), "upgraded");
    QTEST(item.needsArtworkLookup(), "lookup");
  }

  // Images on the lookup hosts the user configured count for their kind beside the built-in
  // hosts: matched by scheme, host and port, plain http only on a loopback host, and a configured
  // books host keeps its scheme.
  void configuredArtworkHosts_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("upgraded");
    QTest::addColumn<bool>("lookup");
    QTest::newRow("film on the loopback stub") << "Movie"
                                               << "http://127.0.0.1:8123/t/p/w500/a.png"
                                               << "http://127.0.0.1:8123/t/p/w500/a.png" << false;
    // The host matches but the port does not: 9000 against the configured 8123. The picture is
    // treated as foreign and a lookup is needed.
    QTest::newRow("film on another port") << "Movie"
                                          << "http://127.0.0.1:9000/t/p/w500/a.png" << QString() << true;
    // Port 8124 is configured for books only. Each kind checks its own list, so a film gains
    // nothing from it.
    QTest::newRow("film under another kind's host")
        << "Movie"
        << "http://127.0.0.1:8124/covers/a.png" << QString() << true;
    QTest::newRow("film on the https mirror") << "Movie"
                                              << "https://images.mirror.example/t/p/w500/a.png"
                                              << "https://images.mirror.example/t/p/w500/a.png" << false;
    // This host is in the films list, but plain http is accepted only on a loopback host, so being
    // configured is not enough.
    QTest::newRow("plain http off loopback") << "Movie"
                                             << "http://plain.example/t/p/w500/a.png" << QString() << true;
    QTest::newRow("film on the public host") << "Movie"
                                             << "https://image.tmdb.org/t/p/w500/a.png"
                                             << "https://image.tmdb.org/t/p/w500/a.png" << false;
    // The zoom still rises from 1 to 2, but the scheme stays http: a local stub may not answer on
    // https.
    QTest::newRow("book keeps the stub's scheme") << "Book"
                                                  << "http://localhost:8124/covers/a.png?zoom=1"
                                                  << "http://localhost:8124/covers/a.png?zoom=2" << false;
    // Configured hosts add to the public ones and do not change their treatment, so the Google
    // cover still moves to https.
    QTest::newRow("public book cover still secured") << "Book"
                                                     << "http://books.google.com/c?zoom=1"
                                                     << "https://books.google.com/c?zoom=2" << false;
    QTest::newRow("song on the stub") << "Song"
                                      << "http://[::1]:8125/art/a.png"
                                      << "http://[::1]:8125/art/a.png" << false;
    QTest::newRow("song on the films stub") << "Song"
                                            << "http://127.0.0.1:8123/art/a.png" << QString() << true;
  }
  void configuredArtworkHosts() {
    QFETCH(QString, type);
    QFETCH(QString, image);
    // The lists are given in the order films, books, songs. The books host ends in a slash to show
    // that a path of "/" does not disturb the match.
    const ConfiguredArtworkHosts hosts{
        {QUrl("http://127.0.0.1:8123"), QUrl("https://images.mirror.example"), QUrl("http://plain.example")},
        {QUrl("http://localhost:8124/")},
        {QUrl("http://[::1]:8125")}};
    ResourceItem item;
    item.name = "x";
    item.type = type;
    item.imageUrl = QUrl(image);
    const auto upgraded = item.upgradedImageURL(hosts);
    QTEST(upgraded ? upgraded->toString() : QString(), "upgraded");
    QTEST(item.needsArtworkLookup(hosts), "lookup");
    // Without configured hosts only the public hosts count.
    QCOMPARE(bool(item.upgradedImageURL()),
             image.contains(QLatin1String("tmdb.org")) || image.contains(QLatin1String("books.google.com")));
  }

  void artworkFilters() {
    // The media filter and the music check differ: this host is accepted as song artwork above,
    // but the media filter gives nothing for it.
    QCOMPARE(mediaArtworkURLString(QStringLiteral("https://is1-ssl.mzstatic.com/a.jpg")), std::nullopt);
    QVERIFY(mediaArtworkURLString(QStringLiteral("https://lh3.googleusercontent.com/a")));
    QVERIFY(mediaArtworkURLString(QStringLiteral("https://mosaic.scdn.co/640/a")));
    QCOMPARE(mediaArtworkURLString(QStringLiteral("not a url")), std::nullopt);
    QVERIFY(isMusicArtworkHost(url("https://i1.sndcdn.com/a.jpg")));
    QVERIFY(!isMusicArtworkHost(url("https://image.tmdb.org/a.jpg")));
    QVERIFY(!isMusicArtworkHost(std::nullopt));
  }

  // The lookups try the keys in the given order and return the first value they can use. A value
  // that is blank, malformed or out of range does not end the search.
  void lookups() {
    const json entry{{"blank", "  "},    {"count", 7},
                     {"text7", "7"},     {"text7space", "7 "},
                     {"big", 1e30},      {"fraction", -2.9},
                     {"num", 2021},      {"list", json{"a", 7, nullptr}},
                     {"name", " Dune "}, {"hugeText", "99999999999999999999"}};
    // "blank" holds only spaces and is passed over; the next value is returned trimmed.
    QCOMPARE(firstJSONString(entry, {"blank", "name"}), std::optional<QString>("Dune"));
    QCOMPARE(firstJSONString(entry, {"num"}), std::optional<QString>("2021"));
    QCOMPARE(firstJSONInt(entry, {"text7"}), std::optional<qint64>(7));
    // Three values fail before the last key succeeds: "7 " has a trailing space, 1e30 does not fit
    // in 64 bits, and neither does the text of twenty nines.
    QCOMPARE(firstJSONInt(entry, {"text7space", "big", "hugeText", "count"}), std::optional<qint64>(7));
    // Fractions are cut toward zero, so -2.9 gives -2 and not -3.
    QCOMPARE(firstJSONInt(entry, {"fraction"}), std::optional<qint64>(-2));
    QCOMPARE(firstJSONInt(entry, {"big"}), std::nullopt);
    // Numbers in the list become text and the null is dropped, leaving two entries out of three.
    QCOMPARE(firstJSONStringArray(entry, {"list"}), std::optional<QStringList>({"a", "7"}));
  }

  void parsing_data() {
    QTest::addColumn<json>("entry");
    QTest::addColumn<QString>("override");
    QTest::addColumn<json>("expected");  // the item's JSON form, or null for no item
    // Shows the defaults: with no count the item has one mention, and with no ids it has an empty
    // list, not a missing one. The name is trimmed and the type normalised.
    QTest::newRow("minimal") << json{{"name", " Dune "}, {"type", "movies"}} << QString()
                             << json{{"name", "Dune"},
                                     {"type", "Movie"},
                                     {"mentionCount", 1},
                                     {"bookmarkIds", json::array()}};
    QTest::newRow("number name") << json{{"name", 1984}, {"type", "book"}} << QString()
                                 << json{{"name", "1984"},
                                         {"type", "Book"},
                                         {"mentionCount", 1},
                                         {"bookmarkIds", json::array()}};
    QTest::newRow("blank name") << json{{"name", "  "}, {"type", "book"}} << QString() << json();
    // The override does not stand in for a missing type. An entry without one is rejected even
    // though "Book" is passed.
    QTest::newRow("no type") << json{{"name", "Dune"}} << "Book" << json();
    // When the entry does have a type, the override takes its place: "film" would have given
    // "Movie".
    QTest::newRow("override") << json{{"name", "Dune"}, {"type", "film"}} << "Book"
                              << json{{"name", "Dune"},
                                      {"type", "Book"},
                                      {"mentionCount", 1},
                                      {"bookmarkIds", json::array()}};
    // The poster is preferred to the image and is taken from any host, even though here only the
    // image is on a known film host.
    QTest::newRow("poster wins for films") << json{{"name", "F"},
                                                   {"type", "film"},
                                                   {"posterUrl", "https://p.example.com/p.jpg"},
                                                   {"imageUrl", "https://image.tmdb.org/i.jpg"}}
                                           << QString()
                                           << json{{"name", "F"},
                                                   {"type", "Movie"},
                                                   {"mentionCount", 1},
                                                   {"bookmarkIds", json::array()},
                                                   {"imageUrl", "https://p.example.com/p.jpg"}};
    // A film's image field is kept only from a known film host, and the thumbnail is no fallback
    // for it. The item is still made, without a picture.
    QTest::newRow("film untrusted image, thumbnail ignored")
        << json{{"name", "F"},
                {"type", "film"},
                {"imageUrl", "https://x.example.com/i.jpg"},
                {"thumbnailUrl", "https://x.example.com/t.jpg"}}
        << QString()
        << json{{"name", "F"}, {"type", "Movie"}, {"mentionCount", 1}, {"bookmarkIds", json::array()}};
    // For a website the thumbnail does serve as the picture, whatever its host.
    QTest::newRow("website thumbnail")
        << json{{"name", "W"}, {"type", "web"}, {"thumbnailUrl", "https://x.example.com/t.jpg"}} << QString()
        << json{{"name", "W"},
                {"type", "Website"},
                {"mentionCount", 1},
                {"bookmarkIds", json::array()},
                {"imageUrl", "https://x.example.com/t.jpg"}};
    // The count "7 " is unreadable because of its space, so the next key supplies 3. The ids
    // become "a" and "7", the first of which is also the source bookmark. With no subtitle given,
    // the year takes that place as text.
    QTest::newRow("ids, counts, subtitle") << json{{"name", "S"},
                                                   {"type", "song"},
                                                   {"bookmark_ids", json{"a", 7, nullptr}},
                                                   {"mentionCount", "7 "},
                                                   {"count", "3"},
                                                   {"year", 2021},
                                                   {"id", "r1"}}
                                           << QString()
                                           << json{{"docId", "r1"},
                                                   {"name", "S"},
                                                   {"type", "Song"},
                                                   {"mentionCount", 3},
                                                   {"bookmarkIds", json{"a", "7"}},
                                                   {"subtitle", "2021"},
                                                   {"sourceBookmarkId", "a"}};
    // The source title fills the empty subtitle and is also kept in its own field.
    QTest::newRow("subtitle from source title")
        << json{{"name", "S"}, {"type", "app"}, {"sourceBookmarkTitle", "Saved page"}} << QString()
        << json{{"name", "S"},
                {"type", "App"},
                {"mentionCount", 1},
                {"bookmarkIds", json::array()},
                {"subtitle", "Saved page"},
                {"sourceBookmarkTitle", "Saved page"}};
    // "soon" is not a date, so the search moves on to the first example's savedAt. The encoded
    // form adds milliseconds, hence the .000 in the expected text.
    QTest::newRow("date from example")
        << json{{"name", "P"},
                {"type", "place"},
                {"lastSeenAt", "soon"},
                {"examples", json::array({json{{"savedAt", "2024-05-01T00:00:00Z"}}})}}
        << QString()
        << json{{"name", "P"},
                {"type", "Location"},
                {"mentionCount", 1},
                {"bookmarkIds", json::array()},
                {"createdAt", "2024-05-01T00:00:00.000Z"}};
    // The thumbnail may be an object instead of a string; the URL is then taken from its read_url.
    QTest::newRow("example thumbnail")
        << json{{"name", "P"},
                {"type", "product"},
                {"examples",
                 json::array({json{{"thumbnail", json{{"read_url", "https://x.example.com/r.jpg"}}}}})}}
        << QString()
        << json{{"name", "P"},
                {"type", "Product"},
                {"mentionCount", 1},
                {"bookmarkIds", json::array()},
                {"imageUrl", "https://x.example.com/r.jpg"}};
  }
  void parsing() {
    QFETCH(json, entry);
    QFETCH(QString, override);
    QFETCH(json, expected);
    // A table column cannot be left out, so an empty string stands for no override and is turned
    // into nullopt.
    const auto item = parseResourceItem(entry, override.isEmpty() ? std::nullopt : std::optional(override));
    if (expected.is_null()) {
      QVERIFY(!item);
      return;
    }
    QVERIFY(item);
    // The text form of dates makes the expected JSON readable; the default form would give seconds
    // from the reference date.
    const json actual = item->encode(coding::DateForm::v2Text);
    // QVERIFY reports only that the comparison was false, so the actual JSON is printed first.
    if (actual != expected) qWarning("%s", actual.dump().c_str());
    QVERIFY(actual == expected);
  }

  void identities() {
    ResourceItem a;
    a.name = "Severance";
    a.type = "TV Show";
    // Without a document id, the identity is the type and name in lower case joined by a bar. Two
    // entries for the same title and type thus share one identity, and renaming the item changes
    // it.
    QCOMPARE(a.id(), QStringLiteral("tv show|severance"));
    a.docId = "";
    QCOMPARE(a.id(), QStringLiteral("tv show|severance"));  // an empty id is no id
    a.docId = "r9";
    QCOMPARE(a.id(), QStringLiteral("r9"));
  }

  void recordForms() {
    // A numeric lastSeenAt is read as seconds since the Unix epoch.
    ResourceItem item = *parseResourceItem(json{{"name", "N"}, {"type", "book"}, {"lastSeenAt", 1700000000}});
    const json encoded = item.encode();
    QVERIFY(!encoded.contains("imageUrl"));
    // The stored form counts from the reference date, so encoding subtracts the offset and
    // decoding adds it back.
    QCOMPARE(encoded.at("createdAt").get<double>(), 1700000000 - coding::kReferenceDateEpochSeconds);
    QCOMPARE(ResourceItem::decode(encoded).createdAt, item.createdAt);
    json missing = encoded;
    // The parser fills in an empty list when the ids are absent, but the record's own decoder
    // requires the key.
    missing.erase("bookmarkIds");
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError, ResourceItem::decode(missing));

    const DailyDiscovery discovery{"a · b", "Worth it", {"1", "2"}, "link", std::nullopt};
    QCOMPARE(DailyDiscovery::decode(discovery.encode()), discovery);
    QVERIFY(!discovery.encode().contains("searchQuery"));
    // Saved exactly at the reference date, so the stored savedAt must be 0.
    const BookmarkTimedCache<DailyDiscovery> timed{discovery, coding::kReferenceDateEpochSeconds};
    QCOMPARE(json::parse(timed.encodeJSON().toStdString()).at("savedAt").get<double>(), 0.0);
    QCOMPARE(BookmarkTimedCache<DailyDiscovery>::decodeJSON(timed.encodeJSON()).value, discovery);
    QVERIFY_THROWS_EXCEPTION(coding::JSONDecodingError,
                             BookmarkTimedCache<DailyDiscovery>::decodeJSON("{\"value\":{}}"));

    Bookmark saved;
    saved.userId = "u";
    saved.type = "link";
    saved.createdAt = 1700000000;
    const RediscoveryResult result{"r", saved, 0.5, "because"};
    // The saved bookmark is nested in the result, so this round trip covers its encoding too.
    const RediscoveryResult back = RediscoveryResult::decode(result.encode());
    QCOMPARE(back.bookmark, saved);
    QCOMPARE(back.score, 0.5);
  }

  void recipeItems() {
    Bookmark b;
    b.userId = "u";
    b.type = "link";
    b.createdAt = 1700000000;
    b.firestoreId = "s1";
    b.title = "Tomato soup";
    b.originalUrl = "https://example.com/soup";
    // With no recipe details, the item falls back to the save's title, date and id, and the
    // ingredients, instructions and tips stay unset instead of becoming empty lists.
    ResourceItem plain = ResourceItem::recipeFrom(b);
    QCOMPARE(plain.name, QStringLiteral("Tomato soup"));
    QCOMPARE(plain.subtitle, std::optional<QString>("Link"));
    QVERIFY(!plain.ingredients && !plain.instructions && !plain.tips);
    QCOMPARE(plain.createdAt, std::optional<double>(1700000000));
    QCOMPARE(plain.bookmarkIds, QStringList{"s1"});
    // The recipe's own title now wins over the save's title and is trimmed, and the subtitle
    // becomes the ingredient count, with a singular for one.
    b.editExtras().recipe = RecipeInfo{true, "  Grandma's soup ", QStringList{"tomato"}, std::nullopt};
    const ResourceItem one = ResourceItem::recipeFrom(b);
    QCOMPARE(one.name, QStringLiteral("Grandma's soup"));
    QCOMPARE(one.subtitle, std::optional<QString>("1 ingredient"));
    // Edits the recipe set above, which must exist before it is reached through the arrow.
    // recipeFrom builds a new item on each call, so the earlier ones keep their values.
    b.editExtras().recipe->ingredients = QStringList{"a", "b"};
    QCOMPARE(ResourceItem::recipeFrom(b).subtitle, std::optional<QString>("2 ingredients"));
  }
};

QTEST_GUILESS_MAIN(ResourceRecordsTest)
#include "ResourceRecordsTest.moc"
