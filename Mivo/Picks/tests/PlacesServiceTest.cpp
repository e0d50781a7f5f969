// Reading the places answer (shapes, dropped entries, ids and labels) and the place pictograms.
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include "Data/V2DynamicAPI.hpp"
#include "Picks/PlacePins.hpp"
#include "Picks/PlacesService.hpp"
#include "TestSupport.hpp"

using namespace mivo;

namespace {

// Text that does not parse gives a null document and no error, so a typo in a table row shows up
// as an answer without places.
QVariant json(const char* text) { return QJsonDocument::fromJson(text).toVariant(); }

}  // namespace

// The reading, pictogram and address tests call static functions with plain values. Just the
// linked-save tests build a PlacesService, on a test environment's client and a list of saves they
// own.
class PlacesServiceTest : public QObject {
  Q_OBJECT

 private slots:
  void answerShapes_data() {
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("entries");
    // The same two entries are put into each wrapper, so those rows differ only in where the list
    // sits.
    const char* two = R"([{"name":"A","latitude":1,"longitude":2},{"name":"B","latitude":3,"longitude":4}])";
    QTest::newRow("array") << json(two) << QStringList{"A", "B"} << 2;
    // The pointer from constData() refers to a temporary that lives until the end of the full
    // expression; json() has finished parsing by then.
    QTest::newRow("places") << json((QByteArray(R"({"places":)") + two + "}").constData())
                            << QStringList{"A", "B"} << 2;
    QTest::newRow("items") << json((QByteArray(R"({"items":)") + two + "}").constData())
                           << QStringList{"A", "B"} << 2;
    QTest::newRow("data.places") << json((QByteArray(R"({"data":{"places":)") + two + "}}").constData())
                                 << QStringList{"A", "B"} << 2;
    // A list that is present but empty ends the search, so the two entries under "items" are not
    // read and the count is 0.
    QTest::newRow("empty places wins over items")
        << json((QByteArray(R"({"places":[],"items":)") + two + "}").constData()) << QStringList{} << 0;
    // One element that is not an object voids the whole list: the valid first entry is lost too,
    // and the count is 0 instead of 2.
    QTest::newRow("array with a non-object")
        << json(R"([{"name":"A","latitude":1,"longitude":2}, 3])") << QStringList{} << 0;
    QTest::newRow("no list") << json(R"({"ok":true})") << QStringList{} << 0;
    // Entries are counted before the unusable ones are dropped, hence 6. A missing or empty name,
    // a coordinate given as a string and a null coordinate each drop an entry. The last one stays,
    // because a name of spaces is not trimmed and 0, 0 is a valid position.
    QTest::newRow("dropped entries")
        << json(R"([{}, {"latitude":1,"longitude":2}, {"name":"","latitude":1,"longitude":2},
                    {"name":"S","latitude":"1","longitude":2}, {"name":"N","latitude":null,"longitude":null},
                    {"name":"  ","latitude":0,"longitude":0}])")
        << QStringList{"  "} << 6;
  }
  void answerShapes() {
    QFETCH(QVariant, answer);
    QFETCH(QStringList, names);
    QFETCH(int, entries);
    const PlacePinsAnswer read = PlacePins::read(answer);
    QStringList got;
    for (const PlacePin& p : read.pins) got << p.name;
    QCOMPARE(got, names);
    QCOMPARE(read.entryCount, entries);
  }

  void entryFields() {
    const PlacePinsAnswer read = PlacePins::read(json(R"([
      {"id":"p1","name":"Harbour Hall","city":"San Francisco","latitude":37.8,"longitude":-122.4,
       "sourceBookmarkIds":["b1","b2"],"bookmarkIds":["x"],"placeType":"museum"},
      {"name":"Nowhere","latitude":1,"longitude":2,"sourceBookmarkIds":[],"bookmarkIds":["x"]},
      {"name":"Fallback","latitude":1,"longitude":2,"bookmarkIds":["b9"],"city":""}])"));
    // QCOMPARE leaves the test on a mismatch, so the indexing below is reached only with three
    // pins.
    QCOMPARE(read.pins.size(), size_t(3));
    const PlacePin& a = read.pins[0];
    QCOMPARE(a.id, QStringLiteral("p1"));
    QCOMPARE(a.label, QStringLiteral("San Francisco"));
    // "sourceBookmarkIds" comes before "bookmarkIds", and its first element is taken: b1, neither
    // b2 nor x.
    QCOMPARE(a.bookmarkId, std::optional<QString>(QStringLiteral("b1")));
    // The variation selector U+FE0F is part of the expected string; without it the comparison
    // fails even if the picture looks the same.
    QCOMPARE(a.emoji, QStringLiteral("\U0001F3DB\uFE0F"));
    const PlacePin& b = read.pins[1];
    QCOMPARE(b.bookmarkId, std::nullopt);  // an empty "sourceBookmarkIds" does not fall back
    QCOMPARE(b.label, QStringLiteral("Nowhere"));
    // The entry has no id, so one is generated. Its value cannot be known beforehand; the test
    // checks the form, an upper-case UUID without braces.
    QVERIFY(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(b.id)
            .hasMatch());
    QCOMPARE(read.pins[2].bookmarkId, std::optional<QString>(QStringLiteral("b9")));
    // The label falls back to the name when the city is missing, not when it is empty. QString
    // compares null and empty as equal, so this accepts either.
    QCOMPARE(read.pins[2].label, QString());  // an empty city counts
  }

  // Words are looked for inside the type first and then inside the name, in a fixed order where
  // the first hit wins. That order decides texts holding several words: "amusement_park" also
  // contains "park". Reordering the words changes these results.
  void emojiTable_data() {
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("emoji");
    QTest::newRow("night_club") << QVariant("night_club") << "X"
                                << "\U0001F378";
    // Without the underscore the type matches no word, so it counts as no answer and the name
    // decides.
    QTest::newRow("nightclub falls to name") << QVariant("nightclub") << "Corner Coffee"
                                             << "\u2615";
    QTest::newRow("no type, coffee name") << QVariant() << "Corner Coffee House"
                                          << "\u2615";
    QTest::newRow("type beats name") << QVariant("restaurant") << "Cafe Luna"
                                     << "\U0001F37D\uFE0F";
    QTest::newRow("poi with park name") << QVariant("point_of_interest") << "Riverside Park"
                                        << "\U0001F333";
    QTest::newRow("amusement before park") << QVariant("amusement_park") << "X"
                                           << "\U0001F3A2";
    QTest::newRow("barber is a bar") << QVariant("barber_shop") << "X"
                                     << "\U0001F378";
    // "Barcelona" contains "bar" once case is ignored, and that word is tried before "museum".
    QTest::newRow("bar before museum in name") << QVariant() << "Barcelona Museum"
                                               << "\U0001F378";
    QTest::newRow("parking is a park") << QVariant("parking") << "X"
                                       << "\U0001F333";
    QTest::newRow("store") << QVariant("clothing_store") << "X"
                           << "\U0001F6CD\uFE0F";
    QTest::newRow("upper case") << QVariant("AIRPORT") << "X"
                                << "\u2708\uFE0F";
    QTest::newRow("default") << QVariant() << "Somewhere"
                             << "\U0001F4CD";
  }
  void emojiTable() {
    QFETCH(QVariant, type);
    QFETCH(QString, name);
    QFETCH(QString, emoji);
    // An invalid QVariant in a row stands for a missing type, which is passed on as nullopt and
    // not as an empty string.
    const auto t = type.isValid() ? std::optional(type.toString()) : std::nullopt;
    QCOMPARE(PlacePins::placeEmoji(t, name), emoji);
  }

  void directions_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<QString>("url");
    // A base without a trailing slash gets one. The name is percent-encoded as UTF-8, so é becomes
    // %C3%A9 and the space %20.
    QTest::newRow("named place") << "https://maps.example"
                                 << "Café Roma" << 41.9 << 12.5
                                 << "https://maps.example/?q=Caf%C3%A9%20Roma&ll=41.9,12.5";
    // Whole coordinates keep one decimal: 12 is written as 12.0.
    QTest::newRow("whole numbers") << "https://maps.example/"
                                   << "X" << 12.0 << -3.0 << "https://maps.example/?q=X&ll=12.0,-3.0";
    QTest::newRow("default centre") << "http://maps.example/"
                                    << "SF" << 37.7749 << -122.4194
                                    << "http://maps.example/?q=SF&ll=37.7749,-122.4194";
    // Left as they are, the & would end the q parameter early and the + could be read as a space.
    QTest::newRow("delimiters in the name")
        << "https://maps.example/"
        << "A&B+C=D" << 1.5 << 2.5 << "https://maps.example/?q=A%26B%2BC%3DD&ll=1.5,2.5";
    // A base that is neither http nor https gives an empty URL, and so does an empty base.
    QTest::newRow("other scheme") << "javascript:alert(1)"
                                  << "X" << 1.0 << 1.0 << "";
    QTest::newRow("file") << "file:///tmp/x"
                          << "X" << 1.0 << 1.0 << "";
    QTest::newRow("empty") << ""
                           << "X" << 1.0 << 1.0 << "";
  }
  void directions() {
    QFETCH(QString, base);
    QFETCH(QString, name);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(QString, url);
    PlacePin pin;
    pin.name = name;
    pin.latitude = lat;
    pin.longitude = lon;
    // FullyEncoded is needed because QUrl's default form decodes characters such as é and the
    // space for display.
    QCOMPARE(PlacesService::directionsUrl(base, pin).toString(QUrl::FullyEncoded), url);
  }

  // The inspector's save is looked up again when the list of saves changes.
  void linkedSaveFollowsTheSaves() {
    mivo::testing::Environment env;
    V2DynamicAPI api(*env.client);
    std::vector<Bookmark> saves;
    // The explicit return type matters: without it the lambda would return a copy of the vector.
    // The list is declared before the service, so it outlives it.
    PlacesService places(api, [&saves]() -> const std::vector<Bookmark>& { return saves; }, {});
    PlacePin pin;
    pin.id = QStringLiteral("a");
    pin.name = QStringLiteral("Harbour Hall");
    pin.latitude = 37.8;
    pin.longitude = -122.4;
    pin.bookmarkId = QStringLiteral("s1");
    places.applyLoaded({pin}, 1);
    // Nothing selects the pin explicitly; loading does it. The link is still empty because no save
    // has the id s1 yet.
    QCOMPARE(places.selectedId(), QStringLiteral("a"));
    QCOMPARE(places.linkedBookmark(), QVariantMap());
    // The spy starts after loading, so signals from applyLoaded are not counted.
    QSignalSpy changed(&places, &PlacesService::linkedBookmarkChanged);
    Bookmark save;
    save.firestoreId = QStringLiteral("s1");
    save.title = QStringLiteral("Harbour Hall tickets");
    saves.push_back(save);
    // Growing the vector signals nothing by itself, so the service has to be told. It then looks
    // up s1 again and reports one change.
    places.savesChanged();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(places.linkedBookmark().value(QStringLiteral("title")),
             QVariant(QStringLiteral("Harbour Hall tickets")));
    places.clearSelection();
    // Losing the selection also loses the linked save, which is the second change.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(places.linkedBookmark(), QVariantMap());
  }

  // The website is filled just for a web address; plain text and a file URL leave it empty, while
  // the other fields must come through in every row.
  void linkedSaveCarriesWhatTheInspectorShows_data() {
    QTest::addColumn<QString>("originalUrl");
    QTest::addColumn<QString>("website");
    QTest::newRow("a page") << "https://example.com/hall"
                            << "https://example.com/hall";
    QTest::newRow("no address") << QString() << QString();
    QTest::newRow("not an address") << "hall tickets" << QString();
    QTest::newRow("not a web page") << "file:///etc/passwd" << QString();
  }
  void linkedSaveCarriesWhatTheInspectorShows() {
    QFETCH(QString, originalUrl);
    QFETCH(QString, website);
    mivo::testing::Environment env;
    V2DynamicAPI api(*env.client);
    Bookmark save;
    save.firestoreId = QStringLiteral("s1");
    save.title = QStringLiteral("Harbour Hall tickets");
    save.summary = QStringLiteral("Open late on Fridays.");
    save.thumbnailMediaObjectId = QStringLiteral("m1");
    // A null string in the row means the save has no address at all, so the field keeps its
    // default.
    if (!originalUrl.isNull()) save.originalUrl = originalUrl;
    // The vector takes a copy, so the save must be complete by now. Being there before the pins
    // load, it is found without a call to savesChanged.
    std::vector<Bookmark> saves{save};
    PlacesService places(api, [&saves]() -> const std::vector<Bookmark>& { return saves; }, {});
    PlacePin pin;
    pin.id = QStringLiteral("a");
    pin.name = QStringLiteral("Harbour Hall");
    pin.bookmarkId = QStringLiteral("s1");
    places.applyLoaded({pin}, 1);
    const QVariantMap linked = places.linkedBookmark();
    // A missing key gives an invalid QVariant, which reads as an empty string, so the rows without
    // a website accept a missing key or an empty value.
    QCOMPARE(linked.value("websiteURL").toString(), website);
    QCOMPARE(linked.value("previewText").toString(), QStringLiteral("Open late on Fridays."));
    QCOMPARE(linked.value("thumbnailMediaObjectId").toString(), QStringLiteral("m1"));
    QCOMPARE(linked.value("title").toString(), QStringLiteral("Harbour Hall tickets"));
  }

  void countTexts() {
    QCOMPARE(PlacesService::countText(1), QStringLiteral("1 place"));
    QCOMPARE(PlacesService::countText(2), QStringLiteral("2 places"));
    QCOMPARE(PlacesService::countText(12), QStringLiteral("12 places"));
  }
};

QTEST_GUILESS_MAIN(PlacesServiceTest)
#include "PlacesServiceTest.moc"
