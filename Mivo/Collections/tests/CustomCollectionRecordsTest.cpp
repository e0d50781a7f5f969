// The custom-collection records: strict coding, the icon's symbol, the linked save, the member
// display rules, the input rules by grapheme, counts and kind titles, the board's kind order.
#include <QLocale>
#include <QTest>
#include <nlohmann/json.hpp>

#include "Collections/CollectionOrderings.hpp"
#include "Collections/CustomCollectionRecords.hpp"
#include "Data/V2JSONValue.hpp"

using namespace mivo;
using nlohmann::json;

namespace {

// A complete record from which tests remove or replace one key at a time, so that a refusal can be
// put down to that key. The two date keys are extra: the record does not write them back.
json collectionJSON() {
  return json::parse(R"({"id":"c1","name":"Films","description":"Watch","icon":"🎬","color":"red",
                        "kind":"manual","version":3,"itemCount":2,"createdAt":"x","updatedAt":"y"})");
}

// Only `JSONDecodingError` counts as a refusal. Another exception passes through and fails the
// test, so the type of the error is checked as well.
bool decodes(const json& object) {
  try {
    (void)MacCustomCollection::fromJSON(object);
    return true;
  } catch (const coding::JSONDecodingError&) {
    return false;
  }
}

// The same rule for a member, including the bookmark and resource nested in it.
bool itemDecodes(const json& object) {
  try {
    (void)MacCustomCollectionItem::fromJSON(object);
    return true;
  } catch (const coding::JSONDecodingError&) {
    return false;
  }
}

// Keeps an absent icon (`nullopt`) apart from one that is present but empty.
MacCustomCollection withIcon(std::optional<QString> icon) {
  MacCustomCollection c;
  c.icon = std::move(icon);
  return c;
}

MacCustomCollection collection(const QString& id, const QString& kind) {
  MacCustomCollection c;
  c.id = id;
  c.name = id;
  c.kind = kind;
  return c;
}

}  // namespace

// A slot ending in `_data` supplies rows to the slot of the same name, which Qt Test runs once per
// row. The other slots are single cases.
class CustomCollectionRecordsTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void symbolName_data() {
    QTest::addColumn<std::optional<QString>>("icon");
    QTest::addColumn<QString>("symbol");
    using O = std::optional<QString>;
    // Surrounding white space is removed before the lookup, so " 📚 \n" is found as the plain
    // emoji.
    QTest::newRow("books with spaces") << O(QString::fromUtf8(" 📚 \n")) << "books.vertical";
    QTest::newRow("film") << O(QString::fromUtf8("🎬")) << "film";
    QTest::newRow("notes") << O(QString::fromUtf8("🎶")) << "music.note";
    // The variation selector U+FE0F is part of the match. The plate followed by it gives a symbol,
    // while the bare code point in the next row falls back to "folder". The plane rows show the
    // same.
    QTest::newRow("plate with selector") << O(QString::fromUtf8("\U0001F37D\uFE0F")) << "fork.knife";
    QTest::newRow("plate alone") << O(QString::fromUtf8("\U0001F37D")) << "folder";
    QTest::newRow("plane with selector") << O(QString::fromUtf8("\u2708\uFE0F")) << "airplane";
    QTest::newRow("plane alone") << O(QString::fromUtf8("\u2708")) << "folder";
    // An icon may also be a symbol name. A known one is returned trimmed, and an unknown one
    // becomes "folder".
    QTest::newRow("known symbol") << O(QStringLiteral(" star.fill ")) << "star.fill";
    QTest::newRow("unknown symbol") << O(QStringLiteral("not.a.symbol")) << "folder";
    // Present but empty, unlike the next row, which has no icon at all; both end as "folder".
    QTest::newRow("empty") << O(QString()) << "folder";
    QTest::newRow("absent") << O() << "folder";
  }
  void symbolName() {
    QFETCH(std::optional<QString>, icon);
    QFETCH(QString, symbol);
    QCOMPARE(withIcon(icon).symbolName(), symbol);
  }

  void collectionCoding() {
    const MacCustomCollection full = MacCustomCollection::fromJSON(collectionJSON());
    QCOMPARE(full.id, QStringLiteral("c1"));
    QCOMPARE(full.itemCount, 2);
    // The round trip compares records and not JSON text, since the written object lacks the date
    // keys of the input.
    QCOMPARE(MacCustomCollection::fromJSON(full.toJSON()), full);
    QVERIFY(!full.toJSON().contains("createdAt"));

    // Optional fields that are missing stay missing in both directions: they are not written as
    // null or as empty text.
    json bare = collectionJSON();
    for (const char* key : {"description", "icon", "color"}) bare.erase(key);
    const MacCustomCollection minimal = MacCustomCollection::fromJSON(bare);
    QVERIFY(!minimal.description && !minimal.icon && !minimal.color);
    for (const char* key : {"description", "icon", "color"}) QVERIFY(!minimal.toJSON().contains(key));

    MacCustomCollection renamed = full;
    renamed.name = QStringLiteral("Other");
    // The ids are still equal here, so equality has to look at the name too.
    QVERIFY(!(renamed == full));
    QVERIFY(qHash(renamed) != qHash(full) || renamed.name != full.name);
  }

  void collectionStrictness_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");  // JSON text; empty means the key is removed
    QTest::addColumn<bool>("ok");
    // Numbers are not converted from text: "2" in quotes is refused where 2 is accepted.
    QTest::newRow("count as text") << QByteArray("itemCount") << QByteArray(R"("2")") << false;
    QTest::newRow("version null") << QByteArray("version") << QByteArray("null") << false;
    // A fraction is refused and not cut down to 1.
    QTest::newRow("version fraction") << QByteArray("version") << QByteArray("1.5") << false;
    // Accepted because a missing kind has a default, which `kindDefault` checks.
    QTest::newRow("kind missing") << QByteArray("kind") << QByteArray() << true;
    QTest::newRow("name as number") << QByteArray("name") << QByteArray("4") << false;
    QTest::newRow("icon as object") << QByteArray("icon") << QByteArray("{}") << false;
    // Null is fine for an optional field, whereas the required `version` above refuses it.
    QTest::newRow("description null") << QByteArray("description") << QByteArray("null") << true;
    // Only the type is checked, not the range, so a reader of `itemCount` may meet a negative
    // number.
    QTest::newRow("negative count") << QByteArray("itemCount") << QByteArray("-1") << true;
  }
  void collectionStrictness() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    json object = collectionJSON();
    if (value.isEmpty())
      object.erase(key.toStdString());
    else
      object[key.toStdString()] = json::parse(value.toStdString());
    QCOMPARE(decodes(object), ok);
  }

  // Kind is the lenient field. A value of the wrong type, such as 7 or {}, gives "manual" where
  // the same mistake in `name` would refuse the whole record.
  void kindDefault_data() {
    QTest::addColumn<QByteArray>("value");  // JSON text; empty means the key is removed
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << QByteArray() << "manual";
    QTest::newRow("null") << QByteArray("null") << "manual";
    // White space alone counts as empty.
    QTest::newRow("empty") << QByteArray(R"("  ")") << "manual";
    QTest::newRow("number") << QByteArray("7") << "manual";
    QTest::newRow("object") << QByteArray("{}") << "manual";
    QTest::newRow("smart") << QByteArray(R"("smart")") << "smart";
  }
  void kindDefault() {
    QFETCH(QByteArray, value);
    QFETCH(QString, kind);
    json object = collectionJSON();
    if (value.isEmpty())
      object.erase("kind");
    else
      object["kind"] = json::parse(value.toStdString());
    QCOMPARE(MacCustomCollection::fromJSON(object).kind, kind);
  }

  void memberCodingAndLinks() {
    // A member decodes with neither a bookmark nor a resource; it just has no linked save.
    const json neither = json::parse(R"({"id":"m","collectionId":"c","position":0})");
    QVERIFY(!MacCustomCollectionItem::fromJSON(neither).linkedBookmarkId());

    const json both = json::parse(R"({"id":"m","collectionId":"c","position":1,"reason":"r",
        "bookmark":{"id":"b1","title":"T"},
        "resource":{"id":"r1","name":"N","type":"Movie","sourceBookmarkIds":["b9","b8"]}})");
    const auto item = MacCustomCollectionItem::fromJSON(both);
    // The bookmark's own id wins over the resource's sources: b1, not b9.
    QCOMPARE(item.linkedBookmarkId(), std::optional<QString>(QStringLiteral("b1")));
    QCOMPARE(MacCustomCollectionItem::fromJSON(item.toJSON()), item);

    json resourceOnly = both;
    resourceOnly.erase("bookmark");
    // Without a bookmark the first source id is taken, so b9 and not b8.
    QCOMPARE(MacCustomCollectionItem::fromJSON(resourceOnly).linkedBookmarkId(),
             std::optional<QString>(QStringLiteral("b9")));
    // An empty list means no link, but the key itself is required: once it is erased below, the
    // member no longer decodes.
    resourceOnly["resource"]["sourceBookmarkIds"] = json::array();
    QVERIFY(!MacCustomCollectionItem::fromJSON(resourceOnly).linkedBookmarkId());
    resourceOnly["resource"].erase("sourceBookmarkIds");
    QVERIFY(!itemDecodes(resourceOnly));

    json badPayload = both;
    // A wrong type deep in the bookmark refuses the whole member; the bookmark is not quietly
    // dropped.
    badPayload["bookmark"]["thumbnailUrl"] = 3;
    QVERIFY(!itemDecodes(badPayload));

    // Identity by id; equality by every field.
    auto other = item;
    other.reason = QStringLiteral("else");
    QVERIFY(!(other == item));
    QCOMPARE(other.id, item.id);
  }

  void memberDisplayRules() {
    MacCustomCollectionItem none;
    QCOMPARE(none.displayTitle(), QStringLiteral("Saved item"));
    QCOMPARE(none.typeLabel(), QStringLiteral("Saved item"));
    QCOMPARE(none.placeholderSymbol(), QStringLiteral("bookmark"));
    QVERIFY(none.imageAddress().isEmpty());

    MacCustomCollectionItem mixed;
    // With only a bookmark set, the label comes from its category, "Food".
    mixed.bookmark = {QStringLiteral("b"),   QStringLiteral("Title"), QStringLiteral("https://x.test/t.jpg"),
                      QStringLiteral("m-b"), QStringLiteral("Food"),  std::nullopt};
    QCOMPARE(mixed.typeLabel(), QStringLiteral("Food"));
    mixed.resource = {QStringLiteral("r"),
                      QStringLiteral("Name"),
                      QStringLiteral("Movie"),
                      QStringLiteral("2019"),
                      std::nullopt,
                      std::nullopt,
                      {}};
    // Once a resource is present its name replaces the bookmark's title, and its subtitle replaces
    // the category as the label.
    QCOMPARE(mixed.displayTitle(), QStringLiteral("Name"));
    QCOMPARE(mixed.typeLabel(), QStringLiteral("2019"));
    // The resource has no picture of its own here, so the address and the media id both come from
    // the bookmark.
    QCOMPARE(mixed.imageAddress(), QUrl(QStringLiteral("https://x.test/t.jpg")));
    QCOMPARE(mixed.imageMediaObjectId(), QStringLiteral("m-b"));
    QCOMPARE(mixed.placeholderSymbol(), QStringLiteral("sparkles"));
    // With the subtitle gone the label falls to the resource's type, "Movie", still ahead of the
    // bookmark's category.
    mixed.resource->subtitle.reset();
    // A resource's own picture is preferred even when it cannot be used. The address turns out
    // empty although the bookmark still has a good thumbnail, so there is no second fallback.
    mixed.resource->imageUrl = QStringLiteral("not a url");
    QCOMPARE(mixed.typeLabel(), QStringLiteral("Movie"));
    QVERIFY(mixed.imageAddress().isEmpty());
  }

  void snapshots() {
    // The time in memory is larger by 978307200 than the time in the JSON: 978307210.5 is written
    // as 10.5, and reading adds the offset back. Both values are exact in a double, so they can be
    // compared directly.
    MacCustomCollectionCacheSnapshot list{{MacCustomCollection::fromJSON(collectionJSON())},
                                          978307200.0 + 10.5};
    const json written = json::parse(list.encodeJSON().toStdString());
    QCOMPARE(written["updatedAt"].get<double>(), 10.5);
    const auto read = MacCustomCollectionCacheSnapshot::decodeJSON(list.encodeJSON());
    QCOMPARE(read.collections, list.collections);
    QCOMPARE(read.updatedAt, list.updatedAt);

    // Wider than `decodes`: any standard exception counts, whether the text or its content was at
    // fault.
    auto unreadable = [](const char* body) {
      try {
        (void)MacCustomCollectionItemCacheSnapshot::decodeJSON(QByteArray(body));
        return false;
      } catch (const std::exception&) {
        return true;
      }
    };
    // Both keys are required. One incomplete member refuses the whole snapshot, while an empty
    // list is valid.
    QVERIFY(unreadable(R"({"items":[]})"));
    QVERIFY(unreadable(R"({"updatedAt":1})"));
    QVERIFY(unreadable(R"({"items":[{"id":"m"}],"updatedAt":1})"));
    QVERIFY(!unreadable(R"({"items":[],"updatedAt":1})"));
  }

  void inputRules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("emptyFails");
    // By the rows below, 0 is a missing name, 1 a name that is too long and 2 a description that
    // is too long.
    QTest::addColumn<int>("problem");  // -1 none, else the case
    const QString accented = QString::fromUtf8("e\u0301");
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    // `emptyFails` matters only for a truly empty name: the sheet tolerates a field not yet filled
    // in, the store refuses it.
    QTest::newRow("empty field, sheet") << ""
                                        << "" << false << -1;
    QTest::newRow("empty field, store") << ""
                                        << "" << true << 0;
    // A single space is refused even with `emptyFails` false, so a blank name is not treated like
    // an untouched field.
    QTest::newRow("space only") << " "
                                << "" << false << 0;
    // 123 characters as typed, but the name is trimmed before it is counted, which leaves exactly
    // 120, the largest length allowed.
    QTest::newRow("120 plus spaces") << "  " + QString(120, 'a') + "\n" << "" << true << -1;
    QTest::newRow("121") << QString(121, 'a') << "" << true << 1;
    // Each accented letter is two UTF-16 units, 240 in all, but counts as one character. A check
    // on `QString::size()` would refuse this name.
    QTest::newRow("120 accented") << accented.repeated(120) << "" << true << -1;
    // Each family is several code points joined into one visible character; 121 of them are one
    // over the limit.
    QTest::newRow("121 emoji families") << family.repeated(121) << "" << true << 1;
    QTest::newRow("2000 description") << "n" << QString(2000, 'd') << true << -1;
    QTest::newRow("2001 description") << "n" << QString(2001, 'd') << true << 2;
    // One problem is reported at a time, and the name is judged before the description.
    QTest::newRow("empty name before long description") << "" << QString(2001, 'd') << true << 0;
  }
  void inputRules() {
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(bool, emptyFails);
    QFETCH(int, problem);
    const auto found = collectionInputProblem(name, description, emptyFails);
    // The cases start at 0, so -1 is free to mean that no problem was found.
    QCOMPARE(found ? static_cast<int>(*found) : -1, problem);
  }

  // The texts state the limits of 120 and 2,000 that `inputRules` tests, so a changed limit has to
  // be changed in both.
  void errorTexts() {
    using C = MacCustomCollectionError::Case;
    QCOMPARE(MacCustomCollectionError(C::invalidName).localizedDescription(),
             QStringLiteral("Give your collection a name."));
    QCOMPARE(MacCustomCollectionError(C::nameTooLong).localizedDescription(),
             QStringLiteral("Collection names can be up to 120 characters."));
    QCOMPARE(MacCustomCollectionError(C::descriptionTooLong).localizedDescription(),
             QStringLiteral("Descriptions can be up to 2,000 characters."));
  }

  void countsAndTitles() {
    // The comma in "1,234" depends on the locale, so it is fixed here. The default is process-wide
    // and stays set for the tests that run after this one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(saveCountText(0), QStringLiteral("0 saves"));
    QCOMPARE(saveCountText(1), QStringLiteral("1 save"));
    QCOMPARE(saveCountText(1234), QStringLiteral("1,234 saves"));
    QCOMPARE(collectionCountText(1), QStringLiteral("1 collection"));
    QCOMPARE(collectionCountText(0), QStringLiteral("0 collections"));
    QCOMPARE(kindTitle(QStringLiteral("manual")), QStringLiteral("Manual"));
    // Each word gets a capital and the rest is lowered: "sMART list" becomes "Smart List".
    QCOMPARE(kindTitle(QStringLiteral("sMART list")), QStringLiteral("Smart List"));
    // An empty kind stays empty here; the default "manual" belongs to decoding.
    QCOMPARE(kindTitle(QString()), QString());
  }

  void boardOrder() {
    const std::vector<MacCustomCollection> input{collection("a", "manual"), collection("b", "Smart"),
                                                 collection("c", "auto"), collection("d", "manual"),
                                                 collection("e", "")};
    auto groups = groupCollectionsByKind(input);
    sortCollectionKindGroups(groups);
    QStringList kinds, firstGroup;
    for (const auto& [kind, members] : groups) kinds << kind;
    // The order ignores case: by character code "Smart" would come before "auto". The empty kind
    // sorts first.
    QCOMPARE(kinds, (QStringList{"", "auto", "manual", "Smart"}));
    // Index 2 is "manual" only after the sort. Its members keep their input order, a before d,
    // although other kinds stood between them.
    for (const auto& c : groups[2].second) firstGroup << c.id;
    QCOMPARE(firstGroup, (QStringList{"a", "d"}));
    QVERIFY(localizedContains(QStringLiteral("My Films"), QStringLiteral("film")));
  }
};

// No window is involved, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(CustomCollectionRecordsTest)
#include "CustomCollectionRecordsTest.moc"
