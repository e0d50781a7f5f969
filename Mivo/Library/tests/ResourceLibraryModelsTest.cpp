// The resource library's pure rules: type tables, the orderings and derived lists, explore
// categories and insights coding, smart-collection rules and file, search links and the
// digest body.
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include "Library/CategoryItemsModel.hpp"
#include "Library/DigestService.hpp"
#include "Library/ExploreCategory.hpp"
#include "Library/LibraryOrderings.hpp"
#include "Library/ResourceTypePresentation.hpp"
#include "Library/SearchLinks.hpp"
#include "Library/SmartCollection.hpp"
#include "Library/SmartCollectionStore.hpp"
#include "LibraryTestSupport.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/NotificationCenter.hpp"

using namespace mivo;
using mivo::testing::makeSave;

namespace {

// By default an item is a Book with one mention, no date and no docId. The orderings treat a
// missing date differently from an old one, so tests leave createdAt out on purpose.
ResourceItem item(const QString& name, std::optional<double> createdAt = std::nullopt, qint64 mentions = 1,
                  const QString& type = QStringLiteral("Book"), std::optional<QString> docId = std::nullopt) {
  ResourceItem r;
  r.name = name;
  r.type = type;
  r.mentionCount = mentions;
  r.createdAt = createdAt;
  r.docId = std::move(docId);
  return r;
}

QStringList names(const std::vector<ResourceItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.name;
  return out;
}

QStringList types(const std::vector<ExploreCategory>& categories) {
  QStringList out;
  for (const auto& c : categories) out << c.type;
  return out;
}

// A fixed clock keeps the window tests exact to the second, whatever the time of the run.
constexpr double kNow = 2'000'000'000;  // seconds since 1970

// A notification service that answers as told and records what was posted.
class FakeCenter : public NotificationCenter {
 public:
  // grant is the answer to each permission request. When failure is set, postReporting passes that
  // text to its callback and records no body, so bodies holds only posts that succeeded.
  bool grant = true;
  std::optional<QString> failure;
  int authorizationRequests = 0;
  QStringList bodies;
  void authorizationStatus(std::function<void(NotificationAuthorization)> answer) override {
    answer(NotificationAuthorization::authorized);
  }
  void requestAuthorization(std::function<void(bool)> answer) override {
    ++authorizationRequests;
    // The answer comes inside the call itself, so a test need not wait for a reply from the
    // service.
    answer(grant);
  }
  void post(const QString&, const QString& body, const QVariantMap&) override { bodies << body; }
  void postReporting(const QString& title, const QString& body, const QVariantMap& info,
                     std::function<void(std::optional<QString>)> done) override {
    if (!failure) post(title, body, info);
    done(failure);
  }
};

}  // namespace

// The slots share no members: each builds its own items, stores and clocks, so they can run alone
// or in any order. A slot whose name ends in _data fills the table for the slot of the same name,
// which then runs once per row.
class ResourceLibraryModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row gives a type with the symbol, plural and emoji expected for it. Lookups are exact,
  // including case and blanks: "movie" misses "Movie" and falls back to the symbol "tag", to
  // itself as the plural and to the emoji that the empty type also gets.
  void typeTables_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("plural");
    QTest::addColumn<QString>("emoji");
    QTest::newRow("Movie") << "Movie"
                           << "film"
                           << "Movies" << QString::fromUtf8("\U0001F3AC");
    QTest::newRow("plural as type") << "Movies"
                                    << "tag"
                                    << "Movies" << QString::fromUtf8("\U0001F516");
    QTest::newRow("lower case") << "movie"
                                << "tag"
                                << "movie" << QString::fromUtf8("\U0001F516");
    QTest::newRow("Food: category symbol") << "Food"
                                           << "fork.knife"
                                           << "Food" << QString::fromUtf8("\U0001F35C");
    QTest::newRow("empty") << ""
                           << "tag"
                           << "" << QString::fromUtf8("\U0001F516");
    // The expected emoji is two code points, the second being the variation selector U+FE0F.
    // Dropping it would make the strings differ although they can look alike on screen.
    QTest::newRow("Product two code points") << "Product"
                                             << "bag"
                                             << "Products" << QString::fromUtf8("\U0001F6CD\uFE0F");
    // The three tables are independent of each other: Place has an emoji of its own but takes the
    // fallback symbol and is its own plural.
    QTest::newRow("Place") << "Place"
                           << "tag"
                           << "Place" << QString::fromUtf8("\U0001F4CD");
    QTest::newRow("Music") << "Music"
                           << "tag"
                           << "Music" << QString::fromUtf8("\U0001F3B5");
    QTest::newRow("leading blank") << " Food"
                                   << "tag"
                                   << " Food" << QString::fromUtf8("\U0001F516");
    // The reverse of Place: Recipe has a symbol and a plural, yet its emoji is the fallback.
    QTest::newRow("Recipe") << "Recipe"
                            << "fork.knife"
                            << "Recipes" << QString::fromUtf8("\U0001F516");
  }
  void typeTables() {
    QFETCH(QString, type);
    QFETCH(QString, symbol);
    QFETCH(QString, plural);
    QFETCH(QString, emoji);
    QCOMPARE(resourceTypeSymbolName(type), symbol);
    QCOMPARE(resourceTypePluralTitle(type), plural);
    QCOMPARE(resourceTypeEmoji(type), emoji);
    // Both emoji functions are held to the same column, so they must agree on every row, the
    // fallback rows included.
    QCOMPARE(categoryEmoji(type), emoji);
  }

  // Membership in these groups is case-sensitive: "Album" is music and "album" is not.
  void typeGroups() {
    QVERIFY(isMusicResourceType("Album"));
    QVERIFY(!isMusicResourceType("album"));
    QVERIFY(isTallArtworkType("TV Show"));
    QVERIFY(!isTallArtworkType("movie"));
    // Pins the number of known types, so adding or removing one shows up here.
    QCOMPARE(knownLibraryTypes().size(), 21);
  }

  void orderings() {
    // Newest first, with undated items last: zed has 20, both apples have 10, and A and b have no
    // date. Undated items are ordered by name, which is why A moves ahead of b although b was
    // entered first.
    std::vector<ResourceItem> r1{item("b"), item("Apple", 10), item("apple", 10), item("zed", 20), item("A")};
    sortResourceItems(r1);
    QCOMPARE(names(r1), (QStringList{"zed", "Apple", "apple", "A", "b"}));

    // Here mentions break ties. a and b share date 10, so b with 3 mentions leads a with 1; the
    // undated y with 5 then comes before x with 1. Five mentions do not lift y above a dated item.
    std::vector<ResourceItem> r2{item("x"), item("y", std::nullopt, 5), item("a", 10, 1), item("b", 10, 3)};
    sortRecentResources(r2);
    QCOMPARE(names(r2), (QStringList{"b", "a", "y", "x"}));

    // The highest count comes first, so Zoo with 9 leads although it is last by name. Apple and
    // book are level at 3 and fall back to name order.
    std::vector<ExploreCategory> c{{"book", 3, {}}, {"Apple", 3, {}}, {"Zoo", 9, {}}};
    sortExploreCategories(c);
    QCOMPARE(types(c), (QStringList{"Zoo", "Apple", "book"}));

    // Both pairs with count 3 come before those with count 1, and b stays ahead of d, as a does
    // ahead of the rest.
    std::vector<NameCount> pairs{{"a", 1}, {"b", 3}, {"c", 1}, {"d", 3}};
    sortNameCountsDescending(pairs);
    QCOMPARE(pairs.front().first, QString("b"));
    QCOMPARE(pairs[1].first, QString("d"));
    QCOMPARE(pairs[2].first, QString("a"));
  }

  void mergeAndRecent() {
    // The first list wins whatever the dates; an empty docId is one identity.
    auto merged = mergeResourceItems({item("Old", 1, 1, "Recipe", QString("r1"))},
                                     {item("New", 9, 1, "Recipe", QString("r1")),
                                      item("dune", 5, 1, "Recipe"), item("DUNE", 6, 1, "recipe")});
    QCOMPARE(names(merged), (QStringList{"dune", "Old"}));
    // QString() makes a docId that is present but empty, which is not the same as no docId. Both
    // items carry it, so they count as the same item and only e1 remains, despite the different
    // names.
    QCOMPARE(names(mergeResourceItems({item("e1", 1, 1, "Book", QString())},
                                      {item("e2", 2, 1, "Book", QString())})),
             QStringList{"e1"});

    // Shared sits under two types with the same docId and is listed once, as a Book. Web has the
    // latest date, 100, but the Website type is left out of the recent list.
    LibraryResourcesByType byType;
    byType["Book"] = {item("Shared", 5, 1, "Book", QString("d")), item("B2", 1)};
    byType["Movie"] = {item("Shared", 5, 1, "Movie", QString("d"))};
    byType["Website"] = {item("Web", 100, 1, "Website")};
    auto recent = recentLibraryResources(byType);
    QCOMPARE(names(recent), (QStringList{"Shared", "B2"}));
    QCOMPARE(recent.front().type, QString("Book"));
    // Twenty songs dated 50 to 69 bring the candidates to 22, of which the twelve newest are kept.
    // s19, dated 69, leads.
    for (int i = 0; i < 20; ++i)
      byType["Song"].push_back(item(QString("s%1").arg(i, 2, 10, QChar('0')), 50 + i));
    recent = recentLibraryResources(byType);
    QCOMPARE(recent.size(), size_t(12));
    QCOMPARE(recent.front().name, QString("s19"));
    QVERIFY(recentLibraryResources({}).empty());
  }

  void folderCategories() {
    LibraryResourcesByType byType;
    byType["Book"] = {item("One"), item("Two"), item("Three"), item("Four"), item("Five")};
    // Five loaded books outweigh the stored count of 2. With no stored examples, the first three
    // loaded names stand in; the next check shows that a stored example such as "x" is kept
    // instead.
    auto book = folderCategory("Book", 2, {}, byType);
    QVERIFY(book);
    QCOMPARE(book->count, 5);
    QCOMPARE(book->examples, (QStringList{"One", "Two", "Three"}));
    QCOMPARE(folderCategory("Book", 2, {"x"}, byType)->examples, QStringList{"x"});
    // No folder comes back for Podcast, even with a stored count of 9, nor for Movie, which has a
    // count of 0 and no loaded items.
    QVERIFY(!folderCategory("Podcast", 9, {}, byType));
    QVERIFY(!folderCategory("Movie", 0, {}, byType));

    // The order does not follow the counts: Recipe with 3 leads and Website with 30 comes third.
    const std::vector<ExploreCategory> stored{
        {"Website", 30, {}}, {"Book", 12, {}}, {"Course", 5, {}}, {"Recipe", 3, {}}};
    QCOMPARE(types(orderedLibraryCategories(stored)), (QStringList{"Recipe", "Book", "Website", "Course"}));
    // A count of 0 still loads 50, 120 passes through unchanged, and 5000 is capped at 500.
    QCOMPARE(categoryLoadLimit(0), 50);
    QCOMPARE(categoryLoadLimit(120), 120);
    QCOMPARE(categoryLoadLimit(5000), 500);
  }

  void visibleRows() {
    LibraryResourcesByType byType;
    // pasta is filed under both Recipe and Book. The unfiltered list therefore has four rows, not
    // five, because the same item is shown once.
    auto pasta = item("Pasta al forno", 10, 1, "Recipe");
    auto soup = item("Soup", 5, 1, "Recipe");
    soup.subtitle = "with pasta";
    auto song = item("Tune", 1, 1, "Song");
    byType["Recipe"] = {pasta, soup};
    byType["Song"] = {song};
    byType["Book"] = {item("Café", 2, 1, "Book"), pasta};
    // The search text is trimmed before matching. Soup is found through its subtitle, "with
    // pasta".
    QCOMPARE(names(visibleLibraryResources(byType, std::nullopt, "  pasta ")),
             (QStringList{"Pasta al forno", "Soup"}));
    // Tune does not contain "song"; its type, Song, matches. The next check shows that accents are
    // ignored along with case, as CAFE finds Café.
    QCOMPARE(names(visibleLibraryResources(byType, std::nullopt, "song")), QStringList{"Tune"});
    QCOMPARE(names(visibleLibraryResources(byType, std::nullopt, "CAFE")), QStringList{"Café"});
    QCOMPARE(visibleLibraryResources(byType, std::nullopt, "").size(), size_t(4));
    QVERIFY(visibleLibraryResources(byType, QString("Movie"), "").empty());

    const std::vector<ExploreCategory> categories{{"Recipe", 2, {}}};
    // other has the type Food, for which there is no folder, but carries the id of pasta, which is
    // loaded under Recipe, so its folder is Recipe. The song finds none because no Song category
    // is in the list.
    auto other = item("Pasta al forno", 10, 1, "Food");
    other.docId = pasta.id();
    QCOMPARE(folderForResource(song, categories, byType), std::nullopt);
    QCOMPARE(folderForResource(other, categories, byType)->type, QString("Recipe"));
  }

  void exploreCategories() {
    std::vector<Bookmark> saves;
    for (int i = 0; i < 5; ++i) {
      auto s = makeSave(QString("f%1").arg(i), QString("Food %1").arg(i), i);
      s.category = "Food";
      saves.push_back(s);
    }
    // These saves have an empty title and a 200-character summary, so their examples have to come
    // from the summary. The two spellings of "other" test grouping by case.
    for (const char* category : {"Travel", "Travel", "Travel", "other", "Other", ""}) {
      auto s = makeSave(QString("t%1").arg(saves.size()), "", 1);
      s.category = QString::fromUtf8(category);
      s.summary = QString(200, QChar('x'));
      saves.push_back(s);
    }
    saves.push_back(makeSave("none", "No category", 1));
    const auto all = exploreCategoriesFromSaves(saves);
    // "other" and "Other" form one category under the spelling met first. Neither the empty
    // category nor the save without one adds an entry of its own.
    QCOMPARE(types(all), (QStringList{"Food", "Travel", "other"}));
    // Five Food saves give only three examples, taken in the order of the saves. For Travel the
    // summary of 200 characters is cut to 120.
    QCOMPARE(all[0].examples, (QStringList{"Food 0", "Food 1", "Food 2"}));
    QCOMPARE(all[1].examples.front().size(), 120);
    QCOMPARE(types(filterExploreCategories(all, "OTH")), QStringList{"other"});
    QCOMPARE(filterExploreCategories(all, "").size(), size_t(3));
    // The filter text is not trimmed here, unlike in visibleLibraryResources: a single blank is
    // searched for literally and no category name contains one, while an empty text keeps all
    // three.
    QVERIFY(filterExploreCategories(all, " ").empty());
  }

  void insightsCoding() {
    using nlohmann::json;
    // Absent fields stay absent when written back, so an empty object survives a round trip. A
    // null counts as absent, whereas a value of the wrong type, such as the string "5" for a
    // number, makes the whole decode throw.
    QVERIFY(InsightsData::decode(json::object()).encode() == json::object());
    QVERIFY(!InsightsData::decode(json{{"totalCount", nullptr}}).totalCount);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, InsightsData::decode(json{{"totalCount", "5"}}));
    // List entries are strict too: a person without a count is refused, and so is an explore
    // category without examples. An empty examples array is accepted, as the full object below
    // shows.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                             InsightsData::decode(json::parse(R"({"topPeople":[{"name":"A"}]})")));
    QVERIFY_THROWS_EXCEPTION(
        std::invalid_argument,
        InsightsData::decode(json::parse(R"({"exploreCategories":[{"type":"Food","count":3}]})")));
    const json full = json::parse(
        R"({"totalCount":4,"typeBreakdown":{"link":3},"exploreCategories":[{"type":"Food","count":3,"examples":[]}],"topPlaces":[1],"cached":true})");
    const InsightsData data = InsightsData::decode(full);
    QCOMPARE(data.exploreCategories->front().examples.size(), 0);
    const json encoded = data.encode();
    // The topPlaces value does not survive encoding, so the output is not equal to the input. The
    // empty examples array must still be written, because decode refuses a category that lacks it.
    QVERIFY(!encoded.contains("topPlaces"));
    QVERIFY(encoded["exploreCategories"][0].contains("examples"));
    // Compares the encoded form with its own round trip rather than with the input, which has
    // already lost topPlaces.
    QVERIFY(InsightsData::decode(encoded).encode() == encoded);
  }

  // matchingIds lists the ids of the saves that pass, joined by blanks in the order in which
  // ruleSemantics builds them. An empty string means that no save passes.
  void ruleSemantics_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("matchingIds");
    // Saves: travel (category "TRAVEL"), travels ("Travels"), none (no category, no tags, no
    // title), recipe (tag "recipe", title ""), old (created 7 days and 1 s ago), new (6 d 23 h).
    QTest::newRow("category equals any case") << "category"
                                              << "equals"
                                              << "Travel"
                                              << "travel";
    // A save without a category passes notEquals, so only "TRAVEL" is dropped, being equal when
    // case is ignored.
    QTest::newRow("category notEquals") << "category"
                                        << "notEquals"
                                        << "Travel"
                                        << "travels none recipe old new";
    // Unlike a category, a tag must match in case for equals: "recipe" is not "Recipe". The
    // contains row below does ignore case, and the notEquals row keeps every save, the tagged one
    // included.
    QTest::newRow("tag equals is exact") << "tag"
                                         << "equals"
                                         << "Recipe"
                                         << "";
    QTest::newRow("tag contains folds") << "tag"
                                        << "contains"
                                        << "Recipe"
                                        << "recipe";
    QTest::newRow("tag notEquals") << "tag"
                                   << "notEquals"
                                   << "Recipe"
                                   << "travel travels none recipe old new";
    // An operator that does not fit the field gives different results by field: withinDays matches
    // nothing on a tag, every save that has a title on the title, and all saves on the type.
    QTest::newRow("tag withinDays") << "tag"
                                    << "withinDays"
                                    << "3"
                                    << "";
    // An empty value is contained in no title, so a contains rule still waiting for its text
    // matches nothing.
    QTest::newRow("title contains empty") << "title"
                                          << "contains"
                                          << ""
                                          << "";
    // An empty title and a missing one differ: recipe has the title "" and matches, while none has
    // no title and does not.
    QTest::newRow("title equals empty") << "title"
                                        << "equals"
                                        << ""
                                        << "recipe";
    QTest::newRow("title notEquals empty") << "title"
                                           << "notEquals"
                                           << ""
                                           << "travel travels none old new";
    QTest::newRow("title withinDays") << "title"
                                      << "withinDays"
                                      << "x"
                                      << "travel travels recipe old new";
    QTest::newRow("type withinDays") << "type"
                                     << "withinDays"
                                     << "x"
                                     << "travel travels none recipe old new";
    // Seven days are 604800 s. old is 604801 s old and just misses the window; new, at 6 * 86400 +
    // 23 * 3600 = 601200 s, is inside.
    QTest::newRow("date 7 days") << "dateRange"
                                 << "withinDays"
                                 << "7"
                                 << "travel travels none recipe new";
    QTest::newRow("date +7") << "dateRange"
                             << "withinDays"
                             << "+7"
                             << "travel travels none recipe new";
    // A leading blank keeps the value from being read as a whole number, as do "1.5" and an empty
    // value. The rule then lets all saves through, while "+7" above works like 7.
    QTest::newRow("date space") << "dateRange"
                                << "withinDays"
                                << " 7"
                                << "travel travels none recipe old new";
    QTest::newRow("date fraction") << "dateRange"
                                   << "withinDays"
                                   << "1.5"
                                   << "travel travels none recipe old new";
    QTest::newRow("date empty") << "dateRange"
                                << "withinDays"
                                << ""
                                << "travel travels none recipe old new";
    // Zero is a valid number, so the window is really empty: even saves made ten seconds before
    // kNow fall outside it.
    QTest::newRow("date zero") << "dateRange"
                               << "withinDays"
                               << "0"
                               << "";
    QTest::newRow("date equals") << "dateRange"
                                 << "equals"
                                 << "x"
                                 << "travel travels none recipe old new";
  }
  void ruleSemantics() {
    QFETCH(QString, field);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, matchingIds);
    auto travel = makeSave("travel", "T", kNow - 10);
    travel.category = "TRAVEL";
    auto travels = makeSave("travels", "T2", kNow - 10);
    travels.category = "Travels";
    auto none = makeSave("none", "", kNow - 10);
    // The title is removed rather than left empty, because the title rows tell the two apart.
    none.title.reset();
    auto recipe = makeSave("recipe", "", kNow - 10);
    recipe.tags = QStringList{"recipe"};
    auto old = makeSave("old", "O", kNow - 7 * 86400 - 1);
    auto fresh = makeSave("new", "N", kNow - 6 * 86400 - 23 * 3600);
    const std::vector<Bookmark> saves{travel, travels, none, recipe, old, fresh};
    // Both lookups return optionals that are dereferenced unchecked, so a new row must use field
    // and operator names that exist.
    const FilterRule rule{*filterFieldFromRawValue(field), *filterOperatorFromRawValue(op), value};
    QStringList kept;
    for (const Bookmark& save : saves)
      if (smartCollectionMatches(save, rule, kNow)) kept << save.id();
    QCOMPARE(kept.join(' '), matchingIds);
  }

  void ruleCanonicalAndMembership() {
    // The save has é as one code point and the rule has e followed by the combining accent U+0301,
    // with a capital C. They must still count as equal, so the comparison covers canonical
    // equivalence as well as case.
    auto cafe = makeSave("c", "t", kNow);
    cafe.category = QString::fromUtf8("caf\u00E9");
    QVERIFY(smartCollectionMatches(
        cafe, {FilterRule::Field::category, FilterRule::Operator::equals, QString::fromUtf8("Cafe\u0301")},
        kNow));
    // All rules of a collection must hold. travel meets the category rule but has no tag, so it is
    // refused until it gets "xy", which contains "x". A collection without rules takes every save.
    SmartCollection collection{"id",
                               "n",
                               "sparkles",
                               {{FilterRule::Field::category, FilterRule::Operator::equals, "Travel"},
                                {FilterRule::Field::tag, FilterRule::Operator::contains, "x"}},
                               0};
    auto travel = makeSave("t", "t", kNow);
    travel.category = "travel";
    QVERIFY(collection.matchingBookmarks({travel}, kNow).empty());
    travel.tags = QStringList{"xy"};
    QCOMPARE(collection.matchingBookmarks({travel, cafe}, kNow).size(), size_t(1));
    QCOMPARE(SmartCollection{}.matchingBookmarks({travel, cafe}, kNow).size(), size_t(2));
    // The title is the raw name with a capital first letter and the rest in lower case, so the
    // inner capital of dateRange is lost.
    QCOMPARE(filterFieldTitle(FilterRule::Field::dateRange), QString("Daterange"));
  }

  void fileFormat() {
    // The file holds createdAt less 978307200: the value 978307212.5 in memory is written as 12.5,
    // and decoding adds the offset back. The comparison is by bytes, so the order of the keys is
    // fixed as well.
    SmartCollection c{"ABC",
                      "AI",
                      "sparkles",
                      {{FilterRule::Field::tag, FilterRule::Operator::contains, ""}},
                      978307200 + 12.5};
    QCOMPARE(
        encodeSmartCollections({c}),
        QByteArray(
            R"([{"id":"ABC","name":"AI","icon":"sparkles","rules":[{"field":"tag","op":"contains","value":""}],"createdAt":12.5}])"));
    QCOMPARE(decodeSmartCollections(encodeSmartCollections({c})), std::vector<SmartCollection>{c});
    // Reading is looser than writing: keys may come in any order and an unknown one such as
    // "extra" is ignored.
    const QByteArray extra = R"([{"createdAt":1,"extra":2,"rules":[],"icon":"i","name":"n","id":"x"}])";
    QCOMPARE(decodeSmartCollections(extra).size(), size_t(1));
    // "notEqual" is not an operator name, the valid one being "notEquals". One bad rule makes the
    // whole file fail to decode instead of being dropped alone, and a top level that is not an
    // array fails too.
    QVERIFY_THROWS_EXCEPTION(
        std::invalid_argument,
        decodeSmartCollections(
            R"([{"id":"x","name":"n","icon":"i","createdAt":1,"rules":[{"field":"tag","op":"notEqual","value":""}]}])"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, decodeSmartCollections("{}"));
  }

  void storeKeepsUnreadableFileAside() {
    QTemporaryDir dir;
    const QString path = dir.filePath("MivoSmartCollections.json");
    {
      // A missing file just means no collections; opening the store must not create one.
      SmartCollectionStore missing(path);
      QVERIFY(missing.smartCollections().empty());
      QVERIFY(!QFile::exists(path));
    }
    QFile bad(path);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // Valid JSON, but the id is a number where a string is expected, so decoding fails.
    bad.write("[{\"id\":1}]");
    bad.close();
    SmartCollectionStore store(path, [] { return kNow; });
    QVERIFY(store.smartCollections().empty());
    // The unreadable file is kept under a new name that starts with .bad-, which leaves the
    // original path free for the next write and loses no data.
    QCOMPARE(QDir(dir.path()).entryList({"MivoSmartCollections.json.bad-*"}).size(), 1);
    QSignalSpy changed(&store, &SmartCollectionsPort::rulesChanged);
    // The name is a single blank on purpose: the store has to keep it as it is, which is checked
    // after reading the file again.
    QVERIFY(store.append({"ID1",
                          " ",
                          "sparkles",
                          {{FilterRule::Field::category, FilterRule::Operator::equals, "Travel"}},
                          kNow}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.collections().size(), size_t(1));
    // A second store on the same path sees only what reached the disk, so this shows that append
    // wrote the file and did not just change memory.
    SmartCollectionStore reread(path);
    QCOMPARE(reread.smartCollections().size(), size_t(1));
    QCOMPARE(reread.smartCollections().front().name, QString(" "));

    auto travel = makeSave("t", "t", kNow);
    travel.category = "travel";
    // Looks the collection up by id and applies its rule: "travel" equals "Travel" without regard
    // to case, while the save without a category is left out.
    QCOMPARE(store.matchingBookmarks("ID1", {travel, makeSave("u", "u", kNow)}).size(), size_t(1));
  }

  void storeReportsFailedWrite() {
    QTemporaryDir dir;
    // The store's folder is a plain file: nothing can be written below it.
    QFile blocker(dir.filePath("blocked"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath("blocked/MivoSmartCollections.json");
    // The path runs through a plain file, so opening the store finds nothing to read and only the
    // later write fails.
    SmartCollectionStore store(path);
    QSignalSpy failed(&store, &SmartCollectionStore::writeFailed);
    // A failed write returns false and emits writeFailed once, yet the new collection stays in
    // memory, so it remains usable while the store is open.
    QVERIFY(!store.append({"ID", "n", "sparkles", {}, kNow}));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(store.smartCollections().size(), size_t(1));
  }

  // The expected addresses are fully encoded. A bare & would end the q value after "Tom ", a bare
  // / would split the Spotify path segment in two, and a bare # would turn the rest into a
  // fragment.
  void searchLinks_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("web");
    QTest::addColumn<QString>("spotify");
    QTest::addColumn<QString>("youtube");
    QTest::newRow("ampersand stays one value") << "Tom & Jerry"
                                               << "https://www.google.com/search?q=Tom%20%26%20Jerry"
                                               << "https://open.spotify.com/search/Tom%20%26%20Jerry"
                                               << "https://music.youtube.com/search?q=Tom%20%26%20Jerry";
    QTest::newRow("slash inside the segment") << "AC/DC"
                                              << "https://www.google.com/search?q=AC%2FDC"
                                              << "https://open.spotify.com/search/AC%2FDC"
                                              << "https://music.youtube.com/search?q=AC%2FDC";
    QTest::newRow("unicode") << "Björk=#1"
                             << "https://www.google.com/search?q=Bj%C3%B6rk%3D%231"
                             << "https://open.spotify.com/search/Bj%C3%B6rk%3D%231"
                             << "https://music.youtube.com/search?q=Bj%C3%B6rk%3D%231";
  }
  void searchLinks() {
    QFETCH(QString, query);
    QFETCH(QString, web);
    QFETCH(QString, spotify);
    QFETCH(QString, youtube);
    // searchQuery takes precedence over the name: "ignored" appears in none of the expected
    // addresses.
    ResourceItem r = item("ignored");
    r.searchQuery = query;
    QCOMPARE(webSearchURL(r).toString(QUrl::FullyEncoded), web);
    QCOMPARE(musicSearchURL(r, MusicService::spotify)->toString(QUrl::FullyEncoded), spotify);
    QCOMPARE(musicSearchURL(r, MusicService::youtubeMusic)->toString(QUrl::FullyEncoded), youtube);
    // Reads the value back out of the URL, which would give only part of the text if a separator
    // had slipped through unencoded.
    QCOMPARE(QUrlQuery(webSearchURL(r)).queryItemValue("q", QUrl::FullyDecoded), query);
  }

  void sourceURLs() {
    // Without a searchQuery the name becomes the search text, and without a source URL the web
    // search stands in for the source.
    ResourceItem r = item("Dune");
    QCOMPARE(resourceSourceURL(r).toString(), QString("https://www.google.com/search?q=Dune"));
    // Only web addresses are accepted as a source. The javascript and file schemes fall back to
    // the web search, while the https address is returned unchanged.
    r.sourceUrl = "javascript:alert(1)";
    QCOMPARE(resourceSourceURL(r).host(), QString("www.google.com"));
    r.sourceUrl = "file:///etc/passwd";
    QCOMPARE(resourceSourceURL(r).host(), QString("www.google.com"));
    r.sourceUrl = "https://example.com/dune";
    QCOMPARE(resourceSourceURL(r), QUrl("https://example.com/dune"));
    QVERIFY(!isOpenableWebURL(QUrl("music://music.apple.com/search?term=x")));
    QVERIFY(!musicServiceAvailable(MusicService::appleMusic));
  }

  // The inspector's source save: by id, else by title only when exactly one save carries it.
  void sourceSaveFallsBackToAUniqueTitle() {
    // b and c have the same title apart from case, which makes "Porto on foot" ambiguous; Dune and
    // Piranesi each occur once.
    const std::vector<Bookmark> saves{makeSave("a", "Dune", kNow), makeSave("b", "Porto on foot", kNow),
                                      makeSave("c", "PORTO ON FOOT", kNow), makeSave("d", "Piranesi", kNow)};
    struct Case {
      QStringList ids;
      std::optional<QString> sourceTitle;
      QString name;
      QString found;  // empty: none
    } cases[] = {
        {{"d"}, std::nullopt, "Dune", "d"},              // the id wins over the title
        {{"gone"}, std::nullopt, "dune", "a"},           // one save with the name, in any case
        {{}, QStringLiteral("Piranesi"), "Other", "d"},  // the source title before the name
        {{}, std::nullopt, "Porto on foot", ""},         // two saves carry it: none
        {{}, std::nullopt, "Nothing", ""},
    };
    for (const Case& c : cases) {
      ResourceItem r = item(c.name);
      r.bookmarkIds = c.ids;
      r.sourceBookmarkTitle = c.sourceTitle;
      const auto source = CategoryItemsModel::sourceBookmark(r, saves);
      // A missing source is turned into an empty QString, which QCOMPARE treats as equal to the ""
      // in found.
      QCOMPARE(source ? source->id() : QString(), c.found);
    }
  }

  void digestBody() {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(qint64(kNow));
    std::vector<Bookmark> saves;
    auto add = [&](const char* category, double at) {
      auto s = makeSave(QString::number(saves.size()), "t", at);
      if (category) s.category = QString::fromUtf8(category);
      saves.push_back(s);
    };
    // No saves means no text at all, not a message about zero items.
    QVERIFY(!DigestService::digestBody(saves, now));
    // A save exactly seven days old still counts, so the window includes its edge. With a single
    // save the text says "item", not "items".
    add("Recipes", kNow - 7 * 86400);
    QCOMPARE(*DigestService::digestBody(saves, now), QString("You saved 1 item this week. Top: Recipes (1)"));
    add("Recipes", kNow - 7 * 86400 - 1);  // outside the window
    for (int i = 0; i < 4; ++i) add("Recipes", kNow - 10);
    for (int i = 0; i < 4; ++i) add("Travel", kNow - 10);
    for (int i = 0; i < 2; ++i) add(nullptr, kNow - 10);
    add("Books", kNow - 10);
    // Recipes has 1 + 4 = 5 saves in the window, Travel 4, the saves without a category 2 as
    // Other, and Books 1, which makes 12. Only the top three are named, so Books counts towards
    // the total but is not mentioned.
    QCOMPARE(*DigestService::digestBody(saves, now),
             QString("You saved 12 items this week. Top: Recipes (5), Travel (4), Other (2)"));
  }

  void digestMondayRule() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("defaults.ini"));
    FakeCenter center;
    std::vector<Bookmark> saves;
    QDateTime now(QDate(2026, 12, 14), QTime(23, 30));  // a Monday
    // The service gets functions for the saves and the time, and both refer to the local
    // variables. Changing saves or now below is therefore seen by the next check without building
    // a new service.
    DigestService digest(
        defaults, center, [&]() -> const std::vector<Bookmark>& { return saves; }, [&] { return now; });
    // Creating the service leaves the digest switched on in the defaults, although the test never
    // set the key.
    QCOMPARE(defaults.string(DigestService::digestEnabledKey), QString("true"));
    // Each call has its own spy, so a signal from an earlier check cannot count. The result is
    // true only if finished was emitted with true; no signal at all gives false.
    auto check = [&] {
      QSignalSpy finished(&digest, &DigestService::finished);
      digest.checkAndSendDigest();
      // A due digest is sent from the next turn of the event loop; the fake answers at once.
      QCoreApplication::processEvents();
      return !finished.isEmpty() && finished.front().front().toBool();
    };
    // No saves: nothing posted, nothing stored, no permission asked.
    QVERIFY(!check());
    // An empty digest stops before the permission step, so the user is not asked for nothing.
    QCOMPARE(center.authorizationRequests, 0);
    QVERIFY(!defaults.string(DigestService::lastDigestKey));
    saves.push_back(makeSave("a", "t", double(now.toSecsSinceEpoch()) - 60));
    // Refused, then a failed post: still nothing stored.
    center.grant = false;
    QVERIFY(!check());
    center.grant = true;
    center.failure = QString("no service");
    QVERIFY(!check());
    QVERIFY(!defaults.string(DigestService::lastDigestKey));
    center.failure.reset();
    // The third attempt on the same Monday succeeds because the refused and the failed one stored
    // no date. Had they done so, the digest would be lost for the week.
    QVERIFY(check());
    // One body only: the failed post was not recorded. The save has no category and is therefore
    // counted as Other.
    QCOMPARE(center.bodies, QStringList{"You saved 1 item this week. Top: Other (1)"});
    QVERIFY(digest.digestSentToday());
    QVERIFY(!check());  // the same Monday
    now = now.addDays(1);
    QVERIFY(!digest.digestSentToday());
    QVERIFY(!check());  // a Tuesday
    // One day and then six more lead to the next Monday, so the day no longer blocks the digest
    // and the switched-off setting is what stops it.
    now = now.addDays(6);
    defaults.setString(DigestService::digestEnabledKey, "false");
    QVERIFY(!check());
    QCOMPARE(center.bodies.size(), 1);
    // A stored value that cannot be read as a date counts as not sent today.
    defaults.setString(DigestService::lastDigestKey, "not a date");
    QVERIFY(!digest.digestSentToday());
  }
};

// These rules need no window, so a core application is enough. It still provides the event
// processing that the digest test uses.
QTEST_GUILESS_MAIN(ResourceLibraryModelsTest)
#include "ResourceLibraryModelsTest.moc"
