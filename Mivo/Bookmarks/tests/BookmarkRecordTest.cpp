// The save record: its JSON form in both date forms, identity, equality and part predicates.
#include <QTest>
#include <cmath>
#include <limits>

#include "Bookmarks/Bookmark.hpp"
#include "Data/TextChecks.hpp"
#include "SharedMetaTypes.hpp"

using namespace mivo;
using coding::DateForm;
using coding::JSONDecodingError;
using nlohmann::json;

namespace {

// The three keys a save cannot be read without: leaving out one, or making it null, fails in
// decodingFailures. The date 0 counts from the reference date, so it reads as 978307200 epoch
// seconds, not as 1970.
json minimal() { return json{{"userId", "u1"}, {"type", "link"}, {"createdAt", 0}}; }

// Takes the object by value, so the caller's stays as it was and calls can be nested to change
// several keys. A key already there is overwritten, and nullptr stores a JSON null under the key
// rather than removing it, which is how the rows below tell null from missing.
json with(json object, const char* key, json value) {
  object[key] = std::move(value);
  return object;
}

// The date form defaults to reference seconds, so a test that names no form has its createdAt and
// lastSharedAt numbers counted from the reference date.
Bookmark decoded(const json& object, DateForm form = DateForm::referenceSeconds) {
  return Bookmark::decode(object, form);
}

// A save with every coded property present.
Bookmark fullBookmark() {
  // firestoreId and docId are left unset on purpose: they are not part of the coded form, so a
  // save that held them would not equal its own round trip.
  Bookmark b;
  b.userId = "u1";
  b.editExtras().messageId = "m1";
  b.originalUrl = "https://example.com/a";
  b.permalinkUrl = "https://example.com/p";
  b.type = "youtube";
  // A quarter, like the half in lastSharedAt, is exact in binary, so taking off 978307200 and
  // adding it back gives the same double and the round trip can be compared for equality.
  b.createdAt = 1700000000.25;
  b.title = "Title";
  b.summary = "Summary";
  b.tags = QStringList{"a", "b"};
  b.caption = "Caption";
  b.editExtras().userNote = "Note";
  b.editExtras().resources = std::vector<Resource>{{"Dune", "Book", "dune novel"}};
  b.editExtras().recipe = RecipeInfo{true, "Soup", QStringList{"water"}, QStringList{"boil"}};
  b.editExtras().itinerary =
      ItineraryInfo{false,
                    "Trip",
                    "Rome",
                    "3 days",
                    std::vector<ItineraryDay>{{"1", "Arrive", QStringList{"Colosseum"}, QStringList{}}},
                    QStringList{"Walk"}};
  b.takeaways = QStringList{"one"};
  b.status = "ready";
  b.activeProcessing = false;
  b.thumbnailUrl = "https://img.example.com/t.jpg";
  b.thumbnailMediaObjectId = "media-1";
  b.category = "Travel";
  b.editExtras().location = GenericLocation::structured({"Place", "Street 1", 41.9, 12.5});
  b.platform = "youtube";
  b.searchableText = "searchable";
  b.searchKeywords = QStringList{"k"};
  b.editExtras().transcript = "transcript";
  b.editExtras().relatedBookmarks = std::vector<RelatedBookmark>{{"r1", "Related", std::nullopt}};
  b.editExtras().youtubeInfo = YouTubeInfo{"Video", "Channel", "https://youtube.com/results"};
  b.editExtras().eventInfo = EventInfo{"Gig", "next Friday", "Hall", "Rome", "https://example.com/e"};
  // Holds lists with a value, an absent one and an empty one side by side, so the round trip
  // passes through each of these states.
  b.editExtras().entities =
      BookmarkEntities{QStringList{"Ann"}, std::nullopt, QStringList{}, QStringList{"food"}};
  b.editExtras().shareId = "s1";
  b.editExtras().shareUrl = "https://example.com/s/s1";
  b.editExtras().lastSharedAt = 1700000100.5;
  return b;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test of its
// own: it fills the table for the slot of the same name, which then runs once for each row and
// reads the row's columns with QFETCH. The two names must therefore change together.
class BookmarkRecordTest : public QObject {
  Q_OBJECT

 private slots:
  // Comparing the whole encoded object with the input shows that absent optionals are left out and
  // not written as null, which a check of the three keys alone would miss.
  void minimalObjectRoundTripsWithThreeKeys() {
    const Bookmark b = decoded(minimal());
    QCOMPARE(b.userId, QStringLiteral("u1"));
    QVERIFY(!b.summary && !b.tags && !b.location() && !b.firestoreId && !b.docId);
    QCOMPARE(b.createdAt, coding::kReferenceDateEpochSeconds);
    QVERIFY(b.encode(DateForm::referenceSeconds) == minimal());
  }

  void fullBookmarkRoundTripsInBothDateForms() {
    const Bookmark original = fullBookmark();
    for (const DateForm form : {DateForm::referenceSeconds, DateForm::v2Text}) {
      const json encoded = original.encode(form);
      // The size counts top-level keys only: the 32 properties set in fullBookmark, with a recipe
      // or an itinerary counting as one each. A newly coded property needs a value in fullBookmark
      // and a higher count here.
      QCOMPARE(encoded.size(), std::size_t(32));
      QCOMPARE(Bookmark::decode(encoded, form), original);
    }
    // The cache's form drops both ids: the stored save holds "srv-1" twice, yet what is read back
    // has neither and so equals the original, which never had them. Whoever reads a save from the
    // cache has to give it its id again.
    Bookmark stored = original;
    stored.firestoreId = stored.docId = "srv-1";
    const Bookmark cached = Bookmark::decodeJSON(stored.encodeJSON());
    QVERIFY(!cached.firestoreId && !cached.docId);
    QCOMPARE(cached, original);
  }

  // Each row names the kind of error and the path to the value at fault. The path joins keys with
  // dots and writes a list position as "Index n", counted from 0, so the second tag is "tags.Index
  // 1".
  void decodingFailures_data() {
    QTest::addColumn<json>("object");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    using K = JSONDecodingError::Kind;
    QTest::newRow("missing userId") << json{{"type", "link"}, {"createdAt", 0}} << int(K::keyNotFound)
                                    << "userId";
    // A required key that is present but null is told apart from a missing one: valueNotFound
    // here, keyNotFound in the row before.
    QTest::newRow("null type") << with(minimal(), "type", nullptr) << int(K::valueNotFound) << "type";
    QTest::newRow("null createdAt") << with(minimal(), "createdAt", nullptr) << int(K::valueNotFound)
                                    << "createdAt";
    QTest::newRow("title a number") << with(minimal(), "title", 3) << int(K::typeMismatch) << "title";
    // The braces make the list ["a", 1], not an object, because its elements are not pairs of key
    // and value. The first tag is fine, so the error has to name index 1.
    QTest::newRow("tag a number") << with(minimal(), "tags", json{"a", 1}) << int(K::typeMismatch)
                                  << "tags.Index 1";
    QTest::newRow("deep ingredient") << with(minimal(), "recipe", json{{"ingredients", json{1}}})
                                     << int(K::typeMismatch) << "recipe.ingredients.Index 0";
    // The path goes through a list inside an object: the first day is Index 0, and its "stops" is
    // text where a list is expected.
    QTest::newRow("day stops") << with(minimal(), "itinerary",
                                       json{{"days", json::array({json{{"stops", "x"}}})}})
                               << int(K::typeMismatch) << "itinerary.days.Index 0.stops";
    QTest::newRow("location number") << with(minimal(), "location", 4) << int(K::typeMismatch) << "location";
    // A location may be text or an object, so a failure inside the object is reported for the
    // location as a whole: the path is "location", not "location.latitude".
    QTest::newRow("location latitude text")
        << with(minimal(), "location", json{{"latitude", "41"}}) << int(K::typeMismatch) << "location";
    // The same text is a good date in the v2Text form; the form passed to decode decides, not the
    // look of the value.
    QTest::newRow("createdAt text in cache form")
        << with(minimal(), "createdAt", "2024-01-01T00:00:00Z") << int(K::typeMismatch) << "createdAt";
    // The top-level value itself is wrong here, so no key has been entered and the path is empty.
    QTest::newRow("not an object") << json::array() << int(K::typeMismatch) << "";
  }
  void decodingFailures() {
    QFETCH(json, object);
    QFETCH(int, kind);
    QFETCH(QString, path);
    try {
      // QFAIL is reached only when decoding returns without throwing. Without it a value wrongly
      // accepted would skip the catch block and the row would pass with nothing checked.
      decoded(object);
      QFAIL("decoded");
    } catch (const JSONDecodingError& error) {
      QCOMPARE(int(error.kind()), kind);
      QCOMPARE(coding::codingPathString(error.codingPath()), path);
      // Only a location has its message checked, since it names both accepted forms.
      if (path == QLatin1String("location"))
        QCOMPARE(error.description(), QStringLiteral("Expected String or LocationData"));
    }
  }

  // Null and missing both read as absent for an optional, while an empty list is a value: it stays
  // present and is coded as [], whereas an absent list gets no key.
  void optionalValues() {
    QVERIFY(!decoded(with(minimal(), "summary", nullptr)).summary);
    const Bookmark emptyTags = decoded(with(minimal(), "tags", json::array()));
    QVERIFY(emptyTags.tags && emptyTags.tags->isEmpty());
    QVERIFY(emptyTags.encode(DateForm::referenceSeconds).at("tags") == json::array());
    QVERIFY(!decoded(minimal()).encode(DateForm::referenceSeconds).contains("tags"));
    QVERIFY(!decoded(minimal()).encode(DateForm::referenceSeconds).contains("summary"));
  }

  void locationForms() {
    const Bookmark text = decoded(with(minimal(), "location", "Rome"));
    QCOMPARE(*text.location()->asText(), QStringLiteral("Rome"));
    QVERIFY(text.encode(DateForm::referenceSeconds).at("location") == json("Rome"));
    // An object with only some of the fields is still a structured location; the fields not given
    // stay absent instead of becoming empty text or 0.
    const Bookmark partial = decoded(with(minimal(), "location", json{{"name", "Hall"}, {"latitude", 1.5}}));
    const LocationData* data = partial.location()->asStructured();
    QVERIFY(data && data->name == QStringLiteral("Hall") && data->latitude == 1.5 && !data->address &&
            !data->longitude);
    // An object with no fields at all is a structured location too, and does not read as an absent
    // one.
    const Bookmark empty = decoded(with(minimal(), "location", json::object()));
    QCOMPARE(*empty.location()->asStructured(), LocationData{});
    // NaN is not equal to itself, so two locations built from this one value must differ. An
    // equality that took a shortcut, such as comparing bytes, would call them equal.
    LocationData nan{std::nullopt, std::nullopt, std::nan(""), std::nullopt};
    QVERIFY(!(GenericLocation::structured(nan) == GenericLocation::structured(nan)));
    QVERIFY(!(GenericLocation::text("") == GenericLocation::structured({})));
  }

  void partKeys() {
    const Bookmark b = decoded(
        with(with(minimal(), "relatedBookmarks", json{json{{"id", "r1"}}, json{{"bookmarkId", "r2"}}}),
             "resources", json::array({json{{"search_query", "q"}, {"searchQuery", "ignored"}}})));
    // The JSON key is "id" although the field is named bookmarkId. The second entry spells the key
    // like the field and so reads as having no id, without an error.
    QCOMPARE(b.relatedBookmarks()->at(0).bookmarkId, std::optional<QString>("r1"));
    QVERIFY(!b.relatedBookmarks()->at(1).bookmarkId);
    QVERIFY(!b.relatedBookmarks()->at(1).id());
    // Here the underscore spelling is the one that is read; with both present, "searchQuery" has
    // no effect.
    QCOMPARE(b.resources()->at(0).search_query, std::optional<QString>("q"));
    // A decoded resource must hash like one built by hand with the same values, or equal resources
    // would be missed in a hashed container.
    QCOMPARE(qHash(b.resources()->at(0)), qHash(Resource{std::nullopt, std::nullopt, "q"}));
  }

  // The id, and every key the save is found by (the id first).
  void identity_data() {
    QTest::addColumn<json>("object");
    QTest::addColumn<QString>("firestoreId");
    QTest::addColumn<QString>("docId");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("keys");
    const QString none;  // a null QString stands for an absent id
    // The instant ends in .9 to show that the composed id drops the fraction: 1700000000.9 gives
    // 1700000000, where rounding would give 1700000001.
    const json at = with(minimal(), "createdAt", 1700000000.9 - coding::kReferenceDateEpochSeconds);
    const QString composed = QStringLiteral("u1_link_1700000000");
    // With a server id set, the docId is neither the id nor one of the keys: the save is not found
    // by "d".
    QTest::newRow("firestoreId") << at << "f"
                                 << "d"
                                 << "f" << QStringList{"f"};
    QTest::newRow("docId") << at << none << "d"
                           << "d" << QStringList{"d"};
    QTest::newRow("messageId") << with(at, "messageId", "m") << none << none << "m" << QStringList{"m"};
    // A message id stays a key even when another id comes before it, so the save is found by both
    // "f" and "m", with the id first in the list.
    QTest::newRow("server id and messageId")
        << with(at, "messageId", "m") << "f" << none << "f" << QStringList{"f", "m"};
    QTest::newRow("composed") << at << none << none << composed << QStringList{composed};
    QTest::newRow("empty firestoreId is absent") << at << ""
                                                 << "d"
                                                 << "d" << QStringList{"d"};
    QTest::newRow("all empty") << with(at, "messageId", "") << ""
                               << "" << composed << QStringList{composed};
    // Ids written inside the JSON are not taken over. Both fields stay absent after decoding, and
    // the id falls through to the composed one.
    QTest::newRow("input ids ignored") << with(with(at, "firestoreId", "x"), "docId", "y") << none << none
                                       << composed << QStringList{composed};
  }
  void identity() {
    QFETCH(json, object);
    QFETCH(QString, firestoreId);
    QFETCH(QString, docId);
    QFETCH(QString, id);
    Bookmark b = decoded(object);
    // Tests for null and not for empty: a row that gives "" must really set an empty id, so that
    // the save itself is seen to pass over it.
    if (!firestoreId.isNull()) b.firestoreId = firestoreId;
    if (!docId.isNull()) b.docId = docId;
    QCOMPARE(b.id(), id);
    QTEST(b.identityKeys(), "keys");
  }

  // The seconds are cut toward zero, not rounded down: -1.5 gives -1 and -0.5 gives 0 without a
  // sign. A value a 64-bit integer cannot hold, such as 1e30, and one that is not finite give a
  // fixed word instead of a number.
  void composedIdentitySeconds_data() {
    QTest::addColumn<double>("epochSeconds");
    QTest::addColumn<QString>("seconds");
    QTest::newRow("half before 1970") << -0.5 << "0";
    QTest::newRow("one and a half before") << -1.5 << "-1";
    QTest::newRow("fraction") << 1700000000.9 << "1700000000";
    QTest::newRow("beyond 64 bits") << 1e30 << "invalid-date";
    QTest::newRow("not a number") << std::nan("") << "invalid-date";
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << "invalid-date";
  }
  void composedIdentitySeconds() {
    QFETCH(double, epochSeconds);
    QFETCH(QString, seconds);
    // Built by hand rather than decoded, as JSON text has no way to write NaN or infinity.
    Bookmark b;
    b.userId = "u";
    b.type = "t";
    b.createdAt = epochSeconds;
    QCOMPARE(b.id(), QStringLiteral("u_t_") + seconds);
  }

  void datesInEveryAcceptedForm_data() {
    QTest::addColumn<json>("value");
    QTest::addColumn<int>("form");
    QTest::addColumn<double>("epochSeconds");
    // This instant is 2023-11-14T22:13:20Z, the one the text rows spell out in different ways.
    const double t = 1700000000;
    QTest::newRow("reference seconds")
        << json(t - coding::kReferenceDateEpochSeconds + 0.25) << int(DateForm::referenceSeconds) << t + 0.25;
    // Zero in this form is the start of 2001 in UTC, 978307200 seconds after 1970.
    QTest::newRow("reference zero") << json(0) << int(DateForm::referenceSeconds) << 978307200.0;
    QTest::newRow("epoch seconds") << json(t) << int(DateForm::v2Text) << t;
    // In the v2Text form a number may be seconds or milliseconds since 1970 with nothing beside it
    // to say which: 1700000000 is read as seconds, 1700000000500 as milliseconds, giving
    // 1700000000.5.
    QTest::newRow("epoch milliseconds") << json(t * 1000 + 500) << int(DateForm::v2Text) << t + 0.5;
    QTest::newRow("numeric text") << json("1700000000") << int(DateForm::v2Text) << t;
    QTest::newRow("iso") << json("2023-11-14T22:13:20Z") << int(DateForm::v2Text) << t;
    QTest::newRow("iso fraction") << json("2023-11-14T22:13:20.250Z") << int(DateForm::v2Text) << t + 0.25;
    // 00:13:20 on the 15th, two hours ahead of UTC, is 22:13:20 on the 14th, so the offset has to
    // be subtracted and the day changes with it.
    QTest::newRow("iso offset") << json("2023-11-15T00:13:20+02:00") << int(DateForm::v2Text) << t;
    // This pattern has a space in place of the T and an offset without a colon.
    QTest::newRow("fixed pattern") << json("2023-11-14 22:13:20+0000") << int(DateForm::v2Text) << t;
    QTest::newRow("fixed pattern fraction")
        << json("2023-11-14 22:13:20.500Z") << int(DateForm::v2Text) << t + 0.5;
    QTest::newRow("padded") << json("  2023-11-14T22:13:20Z\n") << int(DateForm::v2Text) << t;
  }
  void datesInEveryAcceptedForm() {
    QFETCH(json, value);
    QFETCH(int, form);
    QFETCH(double, epochSeconds);
    // The same value goes into the required date and the optional one, so both have to accept the
    // same forms.
    const Bookmark b =
        decoded(with(with(minimal(), "createdAt", value), "lastSharedAt", value), DateForm(form));
    // QCOMPARE on doubles lets through a relative difference of one part in 10^12, about 0.0017
    // seconds at this size. The quarter and half second fractions are far above that and are
    // really checked.
    QCOMPARE(b.createdAt, epochSeconds);
    QCOMPARE(*b.lastSharedAt(), epochSeconds);
  }

  void unreadableDatesFail_data() {
    QTest::addColumn<json>("value");
    QTest::addColumn<int>("kind");
    QTest::newRow("garbage") << json("yesterday") << int(JSONDecodingError::Kind::dataCorrupted);
    QTest::newRow("empty") << json("") << int(JSONDecodingError::Kind::dataCorrupted);
    // The text has the right shape but names a day February does not have. It must fail and not
    // roll over into March.
    QTest::newRow("impossible day") << json("2023-02-30T00:00:00Z")
                                    << int(JSONDecodingError::Kind::dataCorrupted);
    // A boolean is the wrong type, not a bad text, and must not be taken as the number 1.
    QTest::newRow("boolean") << json(true) << int(JSONDecodingError::Kind::typeMismatch);
  }
  void unreadableDatesFail() {
    QFETCH(json, value);
    QFETCH(int, kind);
    try {
      decoded(with(minimal(), "createdAt", value), DateForm::v2Text);
      QFAIL("decoded");
    } catch (const JSONDecodingError& error) {
      QCOMPARE(int(error.kind()), kind);
      QCOMPARE(coding::codingPathString(error.codingPath()), QStringLiteral("createdAt"));
    }
  }

  void equality() {
    Bookmark a = fullBookmark(), b = fullBookmark();
    QCOMPARE(a, b);
    // Same id, different saves: firestoreId alone decides id(), yet docId takes part in equality.
    // Equal ids therefore do not mean that nothing has changed.
    a.firestoreId = b.firestoreId = "f";
    b.docId = "other";
    QVERIFY(!(a == b));
    QCOMPARE(a.id(), b.id());
    b = a;
    a.title = QStringLiteral("Caf\u00e9");
    b.title = QStringLiteral("Cafe\u0301");
    QCOMPARE(a, b);  // canonically equivalent
    // The dates are compared without a tolerance: a millisecond is enough to make two saves
    // differ.
    b.createdAt += 0.001;
    QVERIFY(!(a == b));
    b = a;
    b.tags = std::nullopt;
    QVERIFY(!(a == b));
    // The rare parts compare as the others do.
    b = a;
    a.editExtras().userNote = QStringLiteral("Caf\u00e9");
    b.editExtras().userNote = QStringLiteral("Cafe\u0301");
    QCOMPARE(a, b);
    b.editExtras().shareUrl = QStringLiteral("https://example.com/s/other");
    QVERIFY(!(a == b));
  }

  // The owner and the kind are always coded: a save that never had them set codes them empty,
  // reads back equal (also from the cache's form) and keeps its identity; set, copies share them.
  void ownerAndKindAreAlwaysThere() {
    const Bookmark blank;
    const json coded = blank.encode(DateForm::referenceSeconds);
    QVERIFY(coded.at("userId") == json("") && coded.at("type") == json(""));
    const Bookmark read = decoded(coded);
    QCOMPARE(read, blank);
    // The composed id is owner, type and seconds joined by underscores; with the first two empty
    // and the time 0, only "__0" is left.
    QCOMPARE(read.id(), QStringLiteral("__0"));
    QCOMPARE(blank.id(), QStringLiteral("__0"));
    QCOMPARE(Bookmark::decodeJSON(blank.encodeJSON()), blank);
    Bookmark owned = blank;
    owned.userId = QStringLiteral("u1");
    owned.type = QStringLiteral("link");
    QVERIFY(!(owned == blank));
    QCOMPARE(owned.id(), QStringLiteral("u1_link_0"));
    const Bookmark copy = owned;
    QVERIFY(copy.userId.sharesWith(owned.userId) && copy.type.sharesWith(owned.type));
    QCOMPARE(Bookmark::decodeJSON(copy.encodeJSON()), owned);
  }

  // A save without any rare part keeps no block for them, whether read from its JSON form or
  // left so by edits; a block emptied by edits equals none and codes as none.
  void absentRarePartsKeepNoBlock() {
    const Bookmark plain = decoded(minimal());
    QVERIFY(!plain.hasExtras());
    // One rare part is enough to need the block, even a plain number such as this date.
    QVERIFY(decoded(with(minimal(), "lastSharedAt", 5)).hasExtras());
    Bookmark edited = plain;
    edited.editExtras().userNote = QStringLiteral("note");
    QVERIFY(!(edited == plain));
    // The block was made for the edited copy alone; the save it was copied from still has none.
    QVERIFY(!plain.hasExtras());
    edited.editExtras().userNote = std::nullopt;
    // Clearing the last rare part does not free the block by itself. Equality and encoding look
    // through the empty block, and setExtras below is what lets it go.
    QVERIFY(edited.hasExtras());
    QCOMPARE(edited, plain);
    QVERIFY(edited.encode(DateForm::referenceSeconds) == minimal());
    edited.setExtras(edited.extras());
    QVERIFY(!edited.hasExtras());
  }

  // The rare parts are shared by copies of a save until one copy changes its part; the change
  // reaches no other copy, and equality and the JSON form see only the values.
  void rarePartsAreSharedUntilChanged() {
    const Bookmark a = fullBookmark();
    Bookmark b = a;
    // Equal addresses show that both saves hold one and the same part, which comparing values
    // could not show.
    QCOMPARE(&*std::as_const(b).recipe(), &*a.recipe());
    QCOMPARE(&*std::as_const(b).entities(), &*a.entities());
    // Editing the copy must first give it a part of its own; a write straight into the shared one
    // would turn the title of a's recipe into "Stew" too.
    b.editExtras().recipe->title = QStringLiteral("Stew");
    QVERIFY(&*std::as_const(b).recipe() != &*a.recipe());
    QCOMPARE(a.recipe()->title, std::optional<QString>("Soup"));
    QVERIFY(!(a == b));
    b.editExtras().recipe->title = QStringLiteral("Soup");
    QCOMPARE(a, b);  // equal by value, not by sharing
    b.editExtras().youtubeInfo = std::nullopt;
    b.editExtras().location = GenericLocation::text(QStringLiteral("Rome"));
    QVERIFY(a.youtubeInfo() && !b.youtubeInfo());
    QVERIFY(a.location()->asStructured() && b.location()->asText());
    const json coded = b.encode(DateForm::referenceSeconds);
    QCOMPARE(decoded(coded), b);
    QVERIFY(!coded.contains("youtubeInfo"));
    QVERIFY(coded.at("location") == json("Rome"));
    // Absent parts cost a pointer each, not the part.
    QVERIFY(sizeof(SharedPart<EventInfo>) < sizeof(std::optional<EventInfo>));
    QCOMPARE(sizeof(SharedText), sizeof(void*));
  }

  // Every optional text of a save is a part too: a copied list of saves shares their texts, so
  // a copy costs a few pointers per save; a change reaches only the copy it was made on.
  void copiesShareEveryText() {
    const Bookmark a = fullBookmark();
    Bookmark b = a;
    // Checked before any change to b, since an edit is what ends the sharing.
    QVERIFY(b.title.sharesWith(a.title) && b.tags.sharesWith(a.tags) &&
            b.userNote().sharesWith(a.userNote()));
    // Both saves have no firestoreId here, so sharesWith also holds between two absent texts.
    QVERIFY(b.resources().sharesWith(a.resources()) && b.firestoreId.sharesWith(a.firestoreId));
    b.title = QStringLiteral("Other");
    // Appending through the arrow changes the list in place, so the shared list has to be
    // separated first for a to keep its two tags.
    b.tags->append(QStringLiteral("c"));
    QCOMPARE(*a.title, QStringLiteral("Title"));
    QCOMPARE(*a.tags, (QStringList{"a", "b"}));
    QVERIFY(!(a == b));
    // Keeps the record from growing unnoticed: 40 pointers are 320 bytes on a 64-bit platform. A
    // large part held by value instead of through a pointer can break this limit.
    QVERIFY(sizeof(Bookmark) <= 40 * sizeof(void*));
  }

  // Texts a save's form repeats are read into one copy; texts that differ keep their own. Short
  // texts other saves of a list repeat take the list's copy. Values and the form stay the same.
  void repeatedTextsShareOneCopy() {
    // Asks for both values to be present as well, because two absent texts count as sharing and
    // would make a check pass with nothing in it.
    const auto same = [](const auto& a, const auto& b) { return a && b && a.sharesWith(b); };
    json preview = minimal();
    preview.update(json{{"summary", "A long preview"},
                        {"caption", "A long preview"},
                        {"searchableText", "A long preview"},
                        {"originalUrl", "https://example.com/a"},
                        {"permalinkUrl", "https://example.com/a"},
                        {"tags", {"x", "y"}},
                        {"searchKeywords", {"x", "y"}},
                        {"category", "Travel"}});
    const Bookmark b = decoded(preview);
    QVERIFY(same(b.caption, b.summary) && same(b.searchableText, b.summary));
    QVERIFY(same(b.permalinkUrl, b.originalUrl));
    // Equal data addresses mean the two lists use one buffer, not just equal strings.
    QVERIFY(b.searchKeywords->constData() == b.tags->constData());
    QVERIFY(b.caption.sharesWith(b.summary) && b.searchableText.sharesWith(b.summary));
    QVERIFY(b.permalinkUrl.sharesWith(b.originalUrl) && b.searchKeywords.sharesWith(b.tags));
    QVERIFY(b.encode(DateForm::referenceSeconds) == preview);

    // Changing one of three equal texts parts only that one: searchableText still shares the
    // summary's copy.
    const Bookmark distinct = decoded(with(with(preview, "caption", "Other"), "searchKeywords", {"x"}));
    QVERIFY(!same(distinct.caption, distinct.summary) && same(distinct.searchableText, distinct.summary));
    QCOMPARE(*distinct.caption, QStringLiteral("Other"));
    QCOMPARE(*distinct.searchKeywords, QStringList{"x"});

    SharedTexts texts;
    // The two saves are decoded apart, so they have nothing in common until both have gone through
    // the same SharedTexts.
    Bookmark first = decoded(preview), second = decoded(preview);
    first.shareTexts(texts);
    second.shareTexts(texts);
    // Equal short tag lists are one list.
    QVERIFY(second.tags.sharesWith(first.tags) && second.searchKeywords.sharesWith(second.tags));
    QVERIFY(second.userId.sharesWith(first.userId) && second.type.sharesWith(first.type));
    QVERIFY(same(second.category, first.category) && second.category.sharesWith(first.category));
    // The sharing reaches the single tags as well: the second tag of both lists is one string.
    QVERIFY((*second.tags)[1].constData() == (*first.tags)[1].constData());
    QVERIFY(!same(second.summary, first.summary));  // not a short text of the list
    QCOMPARE(second, b);
    // A list too long or with a long tag shares its texts only.
    const QString longTag(SharedTexts::kMaxLength + 1, QLatin1Char('t'));
    // Each list is just past one limit: the first has one element too many, the second one tag a
    // character too long.
    const std::vector<QStringList> own = {QStringList(SharedTexts::kMaxListLength + 1, QStringLiteral("x")),
                                          QStringList{QStringLiteral("x"), longTag}};
    for (const QStringList& tags : own) {
      Bookmark one = decoded(preview), two = decoded(preview);
      one.tags = tags;
      two.tags = tags;
      one.shareTexts(texts);
      two.shareTexts(texts);
      QVERIFY(!two.tags.sharesWith(one.tags));
      // Though the lists stay apart, their first tag "x" is the copy already known from the first
      // save. The const access matters: a non-const index could detach the list and give another
      // address.
      QVERIFY((*std::as_const(two.tags))[0].constData() == (*std::as_const(first.tags))[0].constData());
      QCOMPARE(*two.tags, tags);
    }
  }

  // A text is held a byte a character when it is ASCII, else as UTF-16; either form reads back
  // as it was given and compares by value with the other. An absent text is not an empty one.
  void textsAreHeldCompactly() {
    struct Case {
      QString text;
      bool ascii;
    };
    // The cases stand on both sides of the limit: 0x7f is the last ASCII character and 0x80 the
    // first beyond it. A NUL inside must not end the text, and a null QString is held as a
    // present, empty text.
    const std::vector<Case> cases = {
        {QString(), true},
        {QStringLiteral("https://example.com/a?b=1#c"), true},
        {QString(QChar(0x7f)) + QChar(0) + QStringLiteral("b"), true},
        {QString(QChar(0x80)), false},
        {QStringLiteral("café"), false},
        {QString::fromUtf8("\xF0\x9F\x8D\x9C ramen"), false},  // a pair of surrogates
    };
    for (const Case& c : cases) {
      const SharedText text(c.text);
      QVERIFY(text.has_value());
      QCOMPARE(*text, c.text);
      // The size counts UTF-16 units in either form, as QString does: the ramen bowl takes two, so
      // with the six characters after it the size is 8.
      QCOMPARE(text.size(), c.text.size());
      QCOMPARE(text.isEmpty(), c.text.isEmpty());
      QCOMPARE(text.isAscii(), c.ascii);
      const QByteArray bytes = c.text.toLatin1();
      // "café" would fit in Latin-1, but a text that is not wholly ASCII offers no byte view, so
      // the empty view is expected.
      QVERIFY(text.ascii() == (c.ascii ? QLatin1StringView(bytes) : QLatin1StringView()));
      // Two holders built separately from one text are equal without sharing; only a copy of a
      // holder shares.
      QVERIFY(text == c.text && text == SharedText(c.text) && !SharedText(c.text).sharesWith(text));
      QVERIFY(!(text == std::nullopt) && !(text == SharedText()));
      // The copy is what is tested: it shares the text it was made from.
      // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
      const SharedText copy = text;
      QVERIFY(copy.sharesWith(text));
      QCOMPARE(copy.optional(), std::optional<QString>(c.text));
    }
    QVERIFY(!(SharedText(QStringLiteral("a")) == SharedText(QStringLiteral("A"))));
    QVERIFY(!(SharedText(QStringLiteral("e")) == SharedText(QStringLiteral("é"))));
    const SharedText none;
    QVERIFY(!none && none == std::nullopt && none == SharedText() && !none.optional());
    QCOMPARE(none.value_or(QStringLiteral("x")), QStringLiteral("x"));
  }

  // A long text coded into a list's table of words reads back exactly as it was given, in every
  // script and with every space, and compares by value with the text and with its plain form; a
  // short text, or one its codes would not make smaller, is kept plain. Copies share the coded block.
  void longTextsAreCodedIntoTheListsWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("coded");
    const QString sentence = QStringLiteral("ramen in tokyo near the train station, ramen again ");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("short") << QStringLiteral("ramen tokyo") << false;
    QTest::newRow("ascii") << sentence.repeated(3) << true;
    QTest::newRow("spaces at the ends and in runs") << "  " + sentence + "   " + sentence + "  " << true;
    QTest::newRow("only spaces, kept as no smaller coded") << QString(40, QLatin1Char(' ')) << false;
    QTest::newRow("beyond ascii") << QStringLiteral("café crème à la gare, café noir ").repeated(4) << true;
    QTest::newRow("emoji") << QString::fromUtf8("ð ramen ð train ").repeated(5) << true;
    QTest::newRow("no spaces at all") << QString(200, QChar(0x65e5)) << true;
    // 65539 letters in a row: twice 32767 and five more, so a single word exceeds what the label
    // calls a table word and still has to read back whole.
    QTest::newRow("a word longer than a table word")
        << QString(0x7fff * 2 + 5, QLatin1Char('x')) + " y" << true;
    QTest::newRow("NUL and controls") << (QString(QChar(0)) + "\t\n" + sentence).repeated(3) << true;
  }
  void longTextsAreCodedIntoTheListsWords() {
    QFETCH(QString, text);
    QFETCH(bool, coded);
    TextCoder coder;
    // Both start out on one block, which lets the check after coding tell whether the field was
    // given a new block or left alone.
    CompactText plain(text), other = plain;
    coder.code(other);
    // Coding gives the field another block; the plain one stays as it was.
    QCOMPARE(other.isCoded(), coded);
    QCOMPARE(other.sharesWith(plain), !coded);
    QVERIFY(!plain.isCoded() && *plain == text);
    // Each reading function must give the same answer for the plain and the coded form, so callers
    // need not know which one they hold.
    for (const CompactText* form : {&plain, &other}) {
      QVERIFY(form->has_value());
      QCOMPARE(**form, text);
      QCOMPARE(form->value(), text);
      QCOMPARE(form->optional(), std::optional<QString>(text));
      QCOMPARE(form->size(), text.size());
      QCOMPARE(form->isEmpty(), text.isEmpty());
      QCOMPARE(form->isAscii(), isASCII(text));
      // Declared before the view is taken, so that it still exists while the view is being
      // compared.
      CompactText::Scratch scratch;
      QVERIFY(QAnyStringView::equal(form->view(scratch), text));
      QVERIFY(*form == text && *form == CompactText(text));
      QVERIFY(!(*form == CompactText(text + "x")) && !(*form == std::nullopt));
    }
    QVERIFY(other == plain);
    // The copy is what is tested: it shares the coded text it was made from.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const CompactText copy = other;
    QVERIFY(copy.sharesWith(other) && *copy == text);
    // Coded again by the same coder it stays; another coder codes it into its own table.
    coder.code(other);
    QVERIFY(copy.sharesWith(other));
    TextCoder second;
    CompactText again = copy;
    second.code(again);
    QCOMPARE(*again, text);
    QVERIFY(again == copy);
    // A coded text gets a new block in the second coder's table. One that stays plain is left
    // alone, so it still shares with the copy.
    QCOMPARE(again.sharesWith(copy), !coded);
  }

  // The texts of a list read through one SharedTexts share its table of words: many long texts
  // take far fewer bytes than their characters, each reads back exactly, and a text stays
  // readable after its coder and the other texts are gone. An edit gives one save a new text
  // and leaves the others as they were.
  void aListsLongTextsShareOneTableOfWords() {
    std::vector<Bookmark> saves;
    {
      // This scope ends the life of the SharedTexts, and of the table's maker with it, before
      // anything is read back.
      SharedTexts texts;
      for (int i = 0; i < 300; ++i) {
        // The number makes each summary different, while the other words recur from save to save
        // and the length varies from one to three sentences.
        const QString summary =
            QStringLiteral("A long summary of save %1 about ramen, tokyo and the train; café %1")
                .arg(i)
                .repeated(1 + i % 3);
        // The caption always repeats the summary; searchableText does so only for odd numbers. The
        // checks below use the same rule, so the two must be changed together.
        Bookmark save = decoded(
            with(with(with(minimal(), "summary", summary.toStdString()), "caption", summary.toStdString()),
                 "searchableText", (i % 2 ? summary : summary + " more").toStdString()));
        save.shareTexts(texts);
        saves.push_back(std::move(save));
      }
    }
    for (int i = 0; i < 300; ++i) {
      const Bookmark& save = saves[size_t(i)];
      const QString summary =
          QStringLiteral("A long summary of save %1 about ramen, tokyo and the train; café %1")
              .arg(i)
              .repeated(1 + i % 3);
      QVERIFY(save.summary.isCoded());
      QCOMPARE(*save.summary, summary);
      // Texts that shared one copy before coding still share one afterwards, so the repeated text
      // is not coded into two blocks.
      QVERIFY(save.caption.sharesWith(save.summary));
      QCOMPARE(save.searchableText.sharesWith(save.summary), i % 2 == 1);
      QCOMPARE(*save.searchableText, i % 2 ? summary : summary + " more");
      QCOMPARE(save.encode(DateForm::referenceSeconds).at("summary").get<std::string>(),
               summary.toStdString());
    }
    Bookmark edited = saves[7];
    edited.summary = QStringLiteral("Replaced");
    QCOMPARE(*edited.summary, QStringLiteral("Replaced"));
    // Save 7 is odd and had one text in three fields. Replacing the summary of the copy leaves the
    // copy's caption with the old text, which must still equal the untouched summary.
    QVERIFY(saves[7].summary.isCoded() && saves[7].summary == edited.caption);
    QVERIFY(!(edited == saves[7]));
    // The copy is taken before the list is cleared, so at the end it is the only save left holding
    // its texts.
    const Bookmark last = saves.back();
    saves.clear();
    QVERIFY(last.summary.isCoded());
    // Save 299 is the last one, and its first 27 characters reach just past the number.
    QCOMPARE(last.summary->left(27), QStringLiteral("A long summary of save 299 "));
  }

  // A save's texts are equal by canonical equivalence, whichever form holds them: an ASCII text
  // is equivalent to one beyond ASCII only through normalisation (the Kelvin sign is "K").
  void textsCompareByCanonicalEquivalence() {
    // The title goes through JSON and so through UTF-8; the two spellings must arrive as written
    // and be matched by the comparison alone.
    const auto titled = [](const QString& title) {
      return decoded(with(minimal(), "title", title.toStdString()));
    };
    QCOMPARE(titled(QStringLiteral("K")), titled(QString(QChar(0x212A))));
    QCOMPARE(titled(QStringLiteral("caf\u00e9")), titled(QStringLiteral("cafe\u0301")));
    // Canonical equivalence does not fold case or drop accents: "K" and "k" differ, as do "cafe"
    // and "café".
    QVERIFY(!(titled(QStringLiteral("K")) == titled(QStringLiteral("k"))));
    QVERIFY(!(titled(QStringLiteral("cafe")) == titled(QStringLiteral("caf\u00e9"))));
  }

  void partPredicates() {
    // A title alone does not count as content. The flag set to true does, even with no lists, and
    // with the flag false it takes a list that is not empty.
    QVERIFY(!(RecipeInfo{std::nullopt, "Only a title", std::nullopt, std::nullopt}.hasContent()));
    QVERIFY((RecipeInfo{true, std::nullopt, std::nullopt, std::nullopt}.hasContent()));
    QVERIFY(!(RecipeInfo{false, std::nullopt, QStringList{}, std::nullopt}.hasContent()));
    QVERIFY((RecipeInfo{false, std::nullopt, std::nullopt, QStringList{"stir"}}.hasContent()));
    ItineraryInfo trip;
    trip.destination = "Rome";
    // A destination alone is not content either; one tip is enough.
    QVERIFY(!trip.hasContent());
    trip.tips = QStringList{"Walk"};
    QVERIFY(trip.hasContent());
    // Empty lists and absent ones count alike here: the entities are empty unless one of the lists
    // holds something.
    QVERIFY((BookmarkEntities{QStringList{}, std::nullopt, std::nullopt, std::nullopt}.isEmpty()));
    QVERIFY(!(BookmarkEntities{std::nullopt, std::nullopt, std::nullopt, QStringList{"x"}}.isEmpty()));
  }

  void cacheRowFields() {
    Bookmark b = fullBookmark();
    // The id has to be set before cacheFields is called, as the row's id is taken from it.
    b.setStoredID("srv-9");
    const CachedSaveFields fields = b.cacheFields();
    QCOMPARE(fields.id, QStringLiteral("srv-9"));
    QCOMPARE(fields.createdAtEpochSeconds, 1700000000.25);
    QCOMPARE(fields.note, b.userNote());
    const json payload = json::parse(b.encodeJSON().toStdString());
    // The row and its payload count time differently: the field holds 1700000000.25 seconds since
    // 1970, the payload 721692800.25 since the reference date. Comparing one with the other needs
    // the offset.
    QCOMPARE(payload.at("createdAt").get<double>(), 1700000000.25 - coding::kReferenceDateEpochSeconds);
  }
};

// Supplies main() with a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(BookmarkRecordTest)
#include "BookmarkRecordTest.moc"
