// Pick and plan records: strict decoding, encoding, identity, count label, equality and hashing.
#include <QTest>

#include "Data/PickRecords.hpp"
#include "SharedMetaTypes.hpp"

using namespace mivo;
using nlohmann::json;

namespace {

// Baseline that the tests alter one key at a time. itemCount is 5 although there are three
// bookmark ids and one external item, so a label of "5 saves" can only come from the stored count.
// The external items need json::array, because braces around key and value pairs build an object.
json pickJSON() {
  return json{
      {"firestoreId", "p1"},
      {"userId", "u1"},
      {"title", "Books"},
      {"emoji", "📚"},
      {"isPublic", true},
      {"isSealed", false},
      {"bookmarkIds", json{"a", "b", "c"}},
      {"externalItems",
       json::array({json{{"itemId", "x1"}, {"source", "tmdb"}, {"title", "Dune"}, {"addedAt", 10.5}}})},
      {"itemCount", 5},
      {"viewCount", 3}};
}

// The null bookmarkId checks that an explicit null reads as no value. The description is empty but
// present, which is enough for this required key.
json planJSON() {
  const json item{{"title", "Museum"}, {"description", "Morning visit"}, {"bookmarkId", nullptr}};
  return json{
      {"firestoreId", "pl1"},
      {"type", "trip"},
      {"title", "Rome"},
      {"description", ""},
      {"sourceBookmarkIds", json{"a"}},
      {"content", json{{"sections", json::array({json{{"title", "Day 1"}, {"items", json::array({item})}}})},
                       {"tips", json::array()}}}};
}

// Takes the object by value, so each row edits its own copy. Erasing a key that is not there
// changes nothing.
json without(json object, const char* key) {
  object.erase(key);
  return object;
}

// Adds the key or replaces its value. Passing nullptr stores a JSON null, which is a different
// case from the key being absent.
json with(json object, const char* key, json value) {
  object[key] = std::move(value);
  return object;
}

}  // namespace

// Decoding tests record whether a variation of the baseline is accepted; the other tests check
// what a decoded record then reports about itself.
class PickRecordsTest : public QObject {
  Q_OBJECT

 private slots:
  void countLabels_data() {
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<QString>("label");
    // The cast matters: a value streamed into a row must have exactly the type of its column, and
    // a plain 0 is an int.
    QTest::newRow("zero") << qint64(0) << false << "0 saves";
    QTest::newRow("one") << qint64(1) << false << "1 save";
    QTest::newRow("two") << qint64(2) << false << "2 saves";
    QTest::newRow("grouped") << qint64(1200) << false << "1,200 saves";
    // Only exactly 1 takes the singular, so zero and negative counts read "saves".
    QTest::newRow("negative") << qint64(-3) << false << "-3 saves";
    QTest::newRow("sealed one") << qint64(1) << true << "1 save \u00B7 Sealed";
  }
  void countLabels() {
    QFETCH(qint64, count);
    QFETCH(bool, sealed);
    // Starts from a decoded pick so that the remaining fields hold valid values, then overrides
    // the two that the label is checked against.
    VornPick pick = VornPick::decode(pickJSON());
    pick.itemCount = count;
    pick.isSealed = sealed;
    QTEST(pick.countLabel(), "label");
  }

  void pickDecoding_data() {
    QTest::addColumn<json>("object");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("full") << pickJSON() << true;
    QTest::newRow("no firestoreId") << without(pickJSON(), "firestoreId") << true;
    // An optional key may be null as well as missing.
    QTest::newRow("null category") << with(pickJSON(), "category", nullptr) << true;
    QTest::newRow("no emoji") << without(pickJSON(), "emoji") << false;
    QTest::newRow("no externalItems") << without(pickJSON(), "externalItems") << false;
    // One external item that lacks a required key rejects the whole pick; the item is not skipped.
    QTest::newRow("item without source")
        << with(pickJSON(), "externalItems", json::array({json{{"itemId", "x"}, {"title", "t"}}})) << false;
    QTest::newRow("itemCount fraction") << with(pickJSON(), "itemCount", 1.5) << false;
    // The largest signed 64-bit value is about 9.22e18, so 1e19 is refused instead of being
    // wrapped or clamped.
    QTest::newRow("itemCount beyond 64 bits") << with(pickJSON(), "itemCount", 1e19) << false;
    // Numbers written as text are not converted here, unlike in the lenient lookups of the
    // resource parser.
    QTest::newRow("viewCount text") << with(pickJSON(), "viewCount", "3") << false;
  }
  void pickDecoding() {
    QFETCH(json, object);
    QFETCH(bool, decodes);
    bool decoded = true;
    try {
      // The decoded value is dropped, as only the outcome counts. An exception of another type is
      // not caught below, so it is never taken for an ordinary rejection.
      VornPick::decode(object);
    } catch (const coding::JSONDecodingError&) {
      decoded = false;
    }
    QCOMPARE(decoded, decodes);
  }

  void pickRoundTripAndIdentity() {
    const VornPick pick = VornPick::decode(pickJSON());
    QCOMPARE(pick.countLabel(), QStringLiteral("5 saves"));
    // The JSON counts seconds from the reference date and the record counts from the Unix epoch,
    // so decoding adds the offset to 10.5.
    QCOMPARE(pick.externalItems.front().addedAt,
             std::optional<double>(10.5 + coding::kReferenceDateEpochSeconds));
    QCOMPARE(VornPick::decodeJSON(pick.encodeJSON()), pick);
    // An optional field without a value is left out of the JSON, not written as null.
    QVERIFY(!pick.encode().contains("description"));
    QCOMPARE(pick.id(), QStringLiteral("p1"));
    const VornPick anonymous = VornPick::decode(without(pickJSON(), "firestoreId"));
    // Without a stored id, each call makes a new one of 36 characters, the length of a hyphenated
    // UUID. Code that needs a stable key must call id() once and keep the result.
    QVERIFY(anonymous.id() != anonymous.id());
    QCOMPARE(anonymous.id().size(), 36);
    VornPick viewed = pick;
    viewed.viewCount = 4;
    QVERIFY(!(viewed == pick));
    // Two separate decodes of the same JSON are equal, so their hashes have to agree.
    QCOMPARE(qHash(VornPick::decode(pickJSON())), qHash(pick));
  }

  void planDecoding_data() {
    QTest::addColumn<json>("object");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("full") << planJSON() << true;
    QTest::newRow("no firestoreId") << without(planJSON(), "firestoreId") << true;
    QTest::newRow("no description") << without(planJSON(), "description") << false;
    // with() and without() reach only top-level keys, so nested keys are erased from a local copy.
    json noTips = planJSON();
    noTips["content"].erase("tips");
    QTest::newRow("content without tips") << noTips << false;
    json noItemText = planJSON();
    noItemText["content"]["sections"][0]["items"][0].erase("description");
    QTest::newRow("item without description") << noItemText << false;
  }
  void planDecoding() {
    QFETCH(json, object);
    QFETCH(bool, decodes);
    bool decoded = true;
    try {
      Plan::decode(object);
    } catch (const coding::JSONDecodingError&) {
      decoded = false;
    }
    QCOMPARE(decoded, decodes);
  }

  void planIdentitiesAndEquality() {
    const Plan plan = Plan::decode(planJSON());
    const PlanSection& section = plan.content.sections.front();
    // Sections have no id of their own: the title serves as one, and an item joins its title and
    // description with nothing in between.
    QCOMPARE(section.id(), QStringLiteral("Day 1"));
    QCOMPARE(section.items.front().id(), QStringLiteral("MuseumMorning visit"));
    QVERIFY(!section.items.front().bookmarkId);
    QVERIFY(!plan.encode().at("content").contains("overview"));
    QCOMPARE(Plan::decodeJSON(plan.encodeJSON()), plan);
    const Plan anonymous = Plan::decode(without(planJSON(), "firestoreId"));
    QVERIFY(anonymous.id() != anonymous.id());
    // Changes only a nested list, to show that both equality and the hash reach into the content.
    Plan tipped = plan;
    tipped.content.tips.push_back("Walk");
    QVERIFY(!(tipped == plan));
    QVERIFY(qHash(tipped) != qHash(plan));
  }
};

QTEST_GUILESS_MAIN(PickRecordsTest)
#include "PickRecordsTest.moc"
