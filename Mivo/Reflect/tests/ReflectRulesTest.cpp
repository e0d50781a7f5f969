// The Reflect dashboard's rules without a server, as tables: the local narrative, the next
// steps, the streak and its captions, the week's bars, the fading interest, the entity match and
// the local entity counts, the entity sheet's texts and rows, and the caches' freshness.
#include <QTemporaryDir>
#include <QTest>

#include "Platform/UserDefaults.hpp"
#include "Reflect/CuriosityStreak.hpp"
#include "Reflect/EntitySheet.hpp"
#include "Reflect/ReflectCaches.hpp"
#include "Reflect/ReflectRules.hpp"

using namespace mivo;

namespace {

// Wednesday 18 March 2026, noon, local time.
QDateTime now() { return QDateTime(QDate(2026, 3, 18), QTime(12, 0)); }
// Whole and fractional days both work: from noon, 0.4 is 02:24 the same day, and a negative number
// lies in the future. A day is a flat 86400 seconds, and the noon start leaves room for a clock
// change of an hour without moving a whole-day offset to another date.
double daysAgo(double days) { return static_cast<double>(now().toSecsSinceEpoch()) - days * 86400; }

// The id doubles as the tail of the title, so "s0" is titled "Save s0". Category, topics and
// people are optional, which lets a test set just the part that its rule reads.
Bookmark save(const QString& id, double createdAt, const std::optional<QString>& category = std::nullopt,
              const QStringList& topics = {}, const QStringList& people = {}) {
  Bookmark b;
  b.firestoreId = id;
  b.type = QStringLiteral("link");
  b.title = QStringLiteral("Save ") + id;
  b.createdAt = createdAt;
  b.category = category;
  // With both lists empty the save carries no entities at all, rather than empty ones. Tests that
  // write through entities-> must therefore pass a topic or a person first.
  if (!topics.isEmpty() || !people.isEmpty()) {
    BookmarkEntities entities;
    if (!topics.isEmpty()) entities.topics = topics;
    if (!people.isEmpty()) entities.people = people;
    b.editExtras().entities = entities;
  }
  return b;
}

// "Category:count" entries of this week's saves, with "@topic" entries for topics.
std::vector<Bookmark> weekOf(const QStringList& spec) {
  std::vector<Bookmark> saves;
  // The counter runs on across the entries, so ids stay unique. {"Other:2", ":1", "@ai"} gives ids
  // 0 and 1 in Other, 2 without a category and 3 with the topic "ai", all saved yesterday.
  int n = 0;
  for (const QString& entry : spec) {
    if (entry.startsWith(QLatin1Char('@'))) {
      saves.push_back(save(QString::number(n++), daysAgo(1), std::nullopt, {entry.mid(1)}));
      continue;
    }
    // An entry without "@" must contain a colon, because the second part is read unconditionally.
    // Nothing before the colon, as in ":1", means no category, not a category with an empty name.
    const QStringList parts = entry.split(QLatin1Char(':'));
    for (int i = 0; i < parts.at(1).toInt(); ++i)
      saves.push_back(save(QString::number(n++), daysAgo(1),
                           parts.at(0).isEmpty() ? std::nullopt : std::optional(parts.at(0))));
  }
  return saves;
}

// Keeps just the visible text, so a table row can list the expected steps as strings. Reasons,
// actions and arguments are compared in stepsCarryTheirActions().
QStringList stepTexts(const std::vector<NextStep>& steps) {
  QStringList out;
  for (const NextStep& s : steps) out << s.text;
  return out;
}

}  // namespace

// Qt Test calls the private slots as tests. Where a slot has a partner ending in _data, that one
// runs first to fill a table, and the slot then runs once per row and fetches the columns by name,
// so the names and types in both must agree. The rules get the fixed now() as an argument, which
// keeps the results independent of the day the tests run.
class ReflectRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void localNarrative_data() {
    QTest::addColumn<QStringList>("week");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no saves") << QStringList{}
                              << "Save some bookmarks this week to see your weekly reflection here.";
    // Neither Other nor a missing category counts as an interest, and topics alone don't make a
    // narrative, so four saves give the same text as none.
    QTest::newRow("only Other and uncategorised, with topics")
        << QStringList{"Other:2", ":1", "@ai"}
        << "Save some bookmarks this week to see your weekly reflection here.";
    QTest::newRow("two categories")
        << QStringList{"Technology:4", "Travel:2"}
        << "This week you were a technology enthusiast (4 saves), a travel explorer (2).";
    // The third category gets its own wording. The two spellings of "interior design" count as one
    // topic with two saves, which puts it before "ai" with one, and both are printed with
    // capitals.
    QTest::newRow("three categories and topics")
        << QStringList{"Technology:5", "Travel:3", "Food:1", "@interior design", "@Interior Design", "@ai"}
        << "This week you were a technology enthusiast (5 saves), a travel explorer (3), quietly getting "
           "into food "
           "(1). Your mind was drawn to Interior Design, Ai.";
  }
  void localNarrative() {
    QFETCH(QStringList, week);
    QFETCH(QString, expected);
    QCOMPARE(localWeeklyNarrative(weekOf(week)), expected);
  }

  void narrativeAsksForTheTwentyNewest() {
    std::vector<Bookmark> saves;
    saves.reserve(25);
    // The 25 saves lie 0.1 days apart, from now back to 2.4 days ago, so the week's limit drops
    // none of them and any cut comes from the message itself.
    for (int i = 0; i < 25; ++i) saves.push_back(save(QStringLiteral("s%1").arg(i), daysAgo(0.1 * i)));
    const QString message = narrativeMessage(thisWeekSaves(saves, now()));
    // The message names the saves by id: a title would read "Save s0".
    QVERIFY(message.startsWith("Summarize the strongest themes across these saves: s0, s1, "));
    QVERIFY(message.endsWith(", s19"));
    // Twenty entries have nineteen separators, so s20 to s24 were left out.
    QCOMPARE(message.count(QStringLiteral(", ")), 19);
    QCOMPARE(narrativeMessage({}), QString());
    // The week is open at its far end: a save exactly seven days old is out, one of 6.9 days is
    // in.
    QCOMPARE(thisWeekSaves({save("old", daysAgo(7)), save("new", daysAgo(6.9))}, now()).size(), size_t(1));
  }

  void nextSteps_data() {
    QTest::addColumn<std::vector<Bookmark>>("saves");
    QTest::addColumn<QStringList>("texts");
    std::vector<Bookmark> allKnown;
    // One recent save in each known category leaves nothing to explore and nothing to revisit. The
    // rows below change this base a little, so that a step that appears comes from that change.
    for (const QString& c : knownCategories()) allKnown.push_back(save(c, daysAgo(1), c));
    QTest::newRow("every known category saved: nothing") << allKnown << QStringList{};
    std::vector<Bookmark> lowerTravel = allKnown;
    // Index 2 must be Travel's place in knownCategories(). Replacing that save leaves Travel as
    // the one uncovered category; reordering the list would break this row.
    lowerTravel[2] = save("t", daysAgo(1), QStringLiteral("travel"));
    QTest::newRow("a lower-case category does not count") << lowerTravel << QStringList{"Explore Travel"};
    std::vector<Bookmark> twice = allKnown;
    // Topics are counted without regard to case, so these two make 2, one short of the 3 that
    // bring up a question.
    twice.push_back(save("a1", daysAgo(1), QStringLiteral("Food"), {"Sourdough"}));
    twice.push_back(save("a2", daysAgo(2), QStringLiteral("Food"), {"sourdough"}));
    QTest::newRow("a topic counted twice asks nothing") << twice << QStringList{};
    std::vector<Bookmark> thrice = twice;
    // The third spelling brings the count to 3. The step shows "Sourdough", although this save
    // writes it in capitals.
    thrice.push_back(save("a3", daysAgo(3), QStringLiteral("Food"), {"SOURDOUGH"}));
    QTest::newRow("three times asks") << thrice << QStringList{"Ask Mivo about Sourdough"};
    // Fitness and Business are both 40 days old, yet a single Revisit step is expected, just as a
    // single Explore step stands for all the missing categories.
    std::vector<Bookmark> revisit = {save("f", daysAgo(40), QStringLiteral("Fitness")),
                                     save("b", daysAgo(40), QStringLiteral("Business")),
                                     save("n", daysAgo(1), QStringLiteral("Food"))};
    QTest::newRow("first missing and first old category by the known order")
        << revisit << QStringList{"Explore Entertainment", "Revisit Fitness"};
    // Twenty days back is 26 February: another calendar month, but still inside the 30 days.
    std::vector<Bookmark> lastMonth = {save("x", daysAgo(20), QStringLiteral("Travel"))};
    QTest::newRow("last month but newer than 30 days is no revisit")
        << lastMonth << QStringList{"Explore Entertainment"};
    // Travel now has saves of 20 and 31 days. The newer one doesn't hold back the step, since both
    // are from before this month.
    lastMonth.push_back(save("y", daysAgo(31), QStringLiteral("Travel")));
    QTest::newRow("one save older than 30 days makes it one")
        << lastMonth << QStringList{"Explore Entertainment", "Revisit Travel"};
  }
  void nextSteps() {
    QFETCH(std::vector<Bookmark>, saves);
    QFETCH(QStringList, texts);
    // The mivo:: prefix is needed: inside the class the plain name finds this slot, which hides
    // the free function.
    QCOMPARE(stepTexts(mivo::nextSteps(saves, now())), texts);
  }

  void stepsCarryTheirActions() {
    // None of the saves has a category, so Entertainment, the first known one, is missing and its
    // step comes first. The shared topic, spelled in two ways, reaches the 3 saves that a question
    // needs.
    std::vector<Bookmark> saves{save("a", daysAgo(1), std::nullopt, {"Home Cooking"}),
                                save("b", daysAgo(2), std::nullopt, {"home cooking"}),
                                save("c", daysAgo(3), std::nullopt, {"home cooking"})};
    const std::vector<NextStep> steps = mivo::nextSteps(saves, now());
    QCOMPARE(steps.size(), size_t(2));
    QCOMPARE(steps[0].action, NextStep::Action::openCategory);
    QCOMPARE(steps[0].argument, QStringLiteral("Entertainment"));
    QCOMPARE(steps[0].reason, QStringLiteral("You haven't saved anything about Entertainment yet"));
    // The topic is capitalised for display, while the question handed to Ask Mivo further down
    // keeps it in lower case.
    QCOMPARE(steps[1].text, QStringLiteral("Ask Mivo about Home Cooking"));
    QCOMPARE(steps[1].reason, QStringLiteral("3 saves this month \u2014 get a synthesis"));
    QCOMPARE(steps[1].action, NextStep::Action::openAskMivo);
    QCOMPARE(steps[1].argument, QStringLiteral("What have I saved about home cooking?"));
  }

  void streak_data() {
    QTest::addColumn<QList<double>>("days");  // days before now
    QTest::addColumn<int>("streak");
    QTest::addColumn<QString>("label");
    QTest::newRow("none") << QList<double>{} << 0 << "Save something today";
    // Today and yesterday make 2. The empty day before them ends the streak, so the save of three
    // days ago adds nothing.
    QTest::newRow("today, yesterday, three days ago") << QList<double>{0.1, 1, 3} << 2 << "Keep going";
    // A day without a save yet doesn't break the streak: the count may start from yesterday.
    QTest::newRow("yesterday and the day before") << QList<double>{1, 2} << 2 << "Keep going";
    QTest::newRow("nothing today or yesterday") << QList<double>{2, 3} << 0 << "Save something today";
    QTest::newRow("three days") << QList<double>{0, 1, 2, 10} << 3 << "Building momentum";
    // Nine times fall on seven dates: 4 appears twice, and 0 and 0.2 are both today. Days are
    // counted rather than saves, and the order of the input doesn't matter.
    QTest::newRow("a week, unsorted with repeats")
        << QList<double>{6, 0, 3, 1, 5, 2, 4, 4, 0.2} << 7 << "On fire!";
    // A save dated three days ahead counts neither as today's nor as the start of a streak.
    QTest::newRow("only a save in the future") << QList<double>{-3} << 0 << "Save something today";
  }
  void streak() {
    QFETCH(QList<double>, days);
    QFETCH(int, streak);
    QFETCH(QString, label);
    std::vector<double> times;
    for (double d : days) times.push_back(daysAgo(d));
    const int got = curiosityStreak(times, now());
    QCOMPARE(got, streak);
    QCOMPARE(streakLabel(got), label);
    // The dashboard's derivation counts the same over saves in the given order and newest first
    // (walked in place).
    std::vector<Bookmark> saves;
    for (std::size_t i = 0; i < times.size(); ++i) saves.push_back(save(QString::number(i), times[i]));
    QCOMPARE(deriveReflect(BookmarkRows(saves), now()).streak, streak);
    // A stable sort keeps saves with equal times in their given order. The second derivation thus
    // sees the same saves newest first, and the streak must not change.
    std::stable_sort(saves.begin(), saves.end(),
                     [](const Bookmark& a, const Bookmark& b) { return a.createdAt > b.createdAt; });
    QCOMPARE(deriveReflect(BookmarkRows(saves), now()).streak, streak);
  }

  void weekBars() {
    // Today's four saves reach back to 02:24. "old" falls on 11 March at 21:36, which is less than
    // seven full days ago but seven dates back, so it has no bar; "future" is tomorrow and has
    // none either.
    std::vector<Bookmark> saves{save("a", daysAgo(4)),     save("b", daysAgo(4)),
                                save("c", daysAgo(0)),     save("d", daysAgo(0.2)),
                                save("e", daysAgo(0.3)),   save("f", daysAgo(0.4)),
                                save("old", daysAgo(6.6)), save("future", daysAgo(-1))};
    const std::array<int, 7> counts = weekCounts(saves, now());
    // The last slot is today and the first is six days ago, so the two saves of four days ago land
    // in slot 6 - 4 = 2. Six of the eight saves are counted.
    QCOMPARE(counts, (std::array<int, 7>{0, 0, 2, 0, 0, 0, 4}));
    // The height is the count's share of the largest count, times 50, and never under 3 in these
    // cases: 2 of 4 gives 25, and an empty day still shows a stub.
    QCOMPARE(weekBarHeight(0, 4), 3.0);
    QCOMPARE(weekBarHeight(2, 4), 25.0);
    QCOMPARE(weekBarHeight(4, 4), 50.0);
    // A week without saves has a largest count of 0, which must give the stub and not a division
    // by zero.
    QCOMPARE(weekBarHeight(0, 0), 3.0);
  }

  void fading_data() {
    QTest::addColumn<std::vector<Bookmark>>("saves");
    QTest::addColumn<QString>("category");  // empty: none
    QTest::addColumn<qint64>("total");      // the category's saves
    QTest::newRow("45 days ago, not this month")
        << std::vector<Bookmark>{save("a", daysAgo(45), QStringLiteral("Travel"))} << "Travel" << qint64(1);
    QTest::newRow("Other never fades")
        << std::vector<Bookmark>{save("a", daysAgo(45), QStringLiteral("Other"))} << "" << qint64(0);
    // One recent save is enough to keep a category from fading, however old its other saves are.
    QTest::newRow("saved again this month")
        << std::vector<Bookmark>{save("a", daysAgo(45), QStringLiteral("Travel")),
                                 save("b", daysAgo(2), QStringLiteral("Travel"))}
        << "" << qint64(0);
    // Both ends of the window are open: a save exactly 30 days old and one exactly 60 days old
    // leave their categories out.
    QTest::newRow("exactly 30 and 60 days old")
        << std::vector<Bookmark>{save("a", daysAgo(30), QStringLiteral("Travel")),
                                 save("b", daysAgo(60), QStringLiteral("Food"))}
        << "" << qint64(0);
    QTest::newRow("the larger count")
        << std::vector<Bookmark>{save("a", daysAgo(40), QStringLiteral("Food")),
                                 save("b", daysAgo(41), QStringLiteral("Travel")),
                                 save("c", daysAgo(42), QStringLiteral("Travel"))}
        << "Travel" << qint64(2);
    // The 90-day-old save couldn't make Travel fade by itself, but it is part of the total once
    // another save has.
    QTest::newRow("one in the window, one older: both are the category's")
        << std::vector<Bookmark>{save("a", daysAgo(45), QStringLiteral("Travel")),
                                 save("b", daysAgo(90), QStringLiteral("Travel"))}
        << "Travel" << qint64(2);
    // All four have one save. Food beats Fitness by the known order although it comes later in the
    // input, and it beats Art although Art sorts first by name, because known categories go before
    // unknown ones.
    QTest::newRow("a tie goes to the known order, then to the name")
        << std::vector<Bookmark>{save("a", daysAgo(40), QStringLiteral("Zen")),
                                 save("b", daysAgo(41), QStringLiteral("Fitness")),
                                 save("c", daysAgo(42), QStringLiteral("Food")),
                                 save("d", daysAgo(43), QStringLiteral("Art"))}
        << "Food" << qint64(1);
  }
  void fading() {
    QFETCH(std::vector<Bookmark>, saves);
    QFETCH(QString, category);
    QFETCH(qint64, total);
    const std::optional<FadingInterest> got = fadingInterest(saves, now());
    // No result is compared as an empty name with a total of 0, which is how the table writes it.
    QCOMPARE(got ? got->category : QString(), category);
    QCOMPARE(got ? got->total : 0, total);
  }

  void entityMatch_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    // The names asked for are in lower case while the save's own have capitals, so the matching
    // rows also show that case is ignored in names. It isn't ignored in types, as "Person" below
    // shows.
    QTest::newRow("person") << "person"
                            << "ada lovelace" << true;
    QTest::newRow("topic") << "topic"
                           << "math" << true;
    QTest::newRow("place") << "place"
                           << "london" << true;
    QTest::newRow("org") << "org"
                         << "royal society" << true;
    // The match knows this type as "org" alone, whereas the sheet's icon and label accept both
    // words.
    QTest::newRow("organization is not a match type") << "organization"
                                                      << "royal society" << false;
    QTest::newRow("type case matters") << "Person"
                                       << "ada lovelace" << false;
    QTest::newRow("category") << "category"
                              << "science" << true;
    QTest::newRow("another person") << "person"
                                    << "babbage" << false;
  }
  void entityMatch() {
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    Bookmark b = save("a", daysAgo(1), QStringLiteral("Science"), {"Math"}, {"Ada Lovelace"});
    // save() takes no places or organizations, so they are added here. Going through entities-> is
    // valid because the topic and the person above have already created the entities.
    b.editExtras().entities->places = QStringList{"London"};
    b.editExtras().entities->organizations = QStringList{"Royal Society"};
    QCOMPARE(entityMatches(b, type, name), matches);
    // A save without entities matches no person and must be handled without reading the missing
    // lists.
    QVERIFY(!entityMatches(save("bare", 0), QStringLiteral("person"), name));

    // The sheet's saves are the library's rows in its order, not copies of them.
    Bookmark later = b;
    later.firestoreId = QStringLiteral("c");
    const BookmarkRows library(std::vector<Bookmark>{b, save("bare", 0), later});
    const BookmarkRows found = savesForEntity(library, type, name);
    QCOMPARE(found.size(), matches ? std::size_t(2) : std::size_t(0));
    // Comparing addresses rather than contents proves that the rows are shared. The bare save
    // between the two matches is skipped, so the second result is the library's row 2.
    if (matches) {
      QCOMPARE(&found[0], &library[0]);
      QCOMPARE(&found[1], &library[2]);
    }
  }

  void localEntities() {
    // "COFFEE", "coffee" and "Coffee " with its trailing space are one topic with 3 saves, and the
    // blank topic is dropped. That leaves coffee, beer and tea.
    const std::vector<Bookmark> saves{save("a", 3, std::nullopt, {"COFFEE", "  "}, {"Ada Lovelace"}),
                                      save("b", 2, std::nullopt, {"coffee", "Tea"}, {"ada lovelace", "Zed"}),
                                      save("c", 1, std::nullopt, {"Coffee ", "Beer"}, {"Bob"})};
    // With true the names come back in lower case; with false, as for the people below, they keep
    // a spelling from the saves while still being counted without regard to case.
    const std::vector<InsightsNameCount> topics = localEntityCounts(saves, EntityList::topics, true);
    QCOMPARE(topics.size(), size_t(3));
    QCOMPARE(topics[0].name, QStringLiteral("coffee"));
    QCOMPARE(topics[0].count, 3);
    QCOMPARE(topics[1].name, QStringLiteral("beer"));  // ties by name
    QCOMPARE(topics[2].name, QStringLiteral("tea"));
    const std::vector<InsightsNameCount> people = localEntityCounts(saves, EntityList::people, false);
    QCOMPARE(people[0].name, QStringLiteral("Ada Lovelace"));
    QCOMPARE(people[0].count, 2);
    QCOMPARE(people[1].name, QStringLiteral("Bob"));
    QCOMPARE(people[2].name, QStringLiteral("Zed"));
  }

  // Each case: the library's saves as "id@createdAt", the dashboard's ids, and whether the
  // dashboard is the library's own list (shared) rather than one of its own.
  void dashboardListsEachSaveOnceNewestFirst_data() {
    QTest::addColumn<QStringList>("library");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("shared");
    QTest::newRow("newest first, each once")
        << QStringList{"b@3", "c@2", "a@1"} << QStringList{"b", "c", "a"} << true;
    // Equal times count as already in order, so a tie doesn't force a list of its own.
    QTest::newRow("ties keep their order")
        << QStringList{"b@3", "c@3", "a@1"} << QStringList{"b", "c", "a"} << true;
    QTest::newRow("out of order") << QStringList{"a@1", "b@3", "c@2"} << QStringList{"b", "c", "a"} << false;
    // The times are in order here, so the repeated id alone is what calls for a separate list.
    QTest::newRow("a save listed twice")
        << QStringList{"b@3", "c@2", "a@1", "a@1"} << QStringList{"b", "c", "a"} << false;
    QTest::newRow("twice and out of order")
        << QStringList{"a@1", "b@3", "a@1", "c@2"} << QStringList{"b", "c", "a"} << false;
    // The repeated id has accented letters, so finding duplicates must work beyond plain ASCII.
    // The first of the two keeps its place.
    QTest::newRow("an id beyond ASCII twice")
        << QStringList{"été@3", "b@2", "été@3"} << QStringList{"été", "b"} << false;
    QTest::newRow("empty") << QStringList{} << QStringList{} << true;
  }
  void dashboardListsEachSaveOnceNewestFirst() {
    QFETCH(QStringList, library);
    std::vector<Bookmark> saves;
    // "b@3" becomes the save "b" created at second 3. Just the order of these small numbers
    // matters, not the date.
    for (const QString& entry : library)
      saves.push_back(
          save(entry.section(QLatin1Char('@'), 0, 0), entry.section(QLatin1Char('@'), 1).toDouble()));
    const SharedSaves published = std::make_shared<const BookmarkRows>(std::move(saves));
    const SharedSaves list = dashboardSaves(published);
    QStringList ids;
    for (const Bookmark& b : *list) ids << b.id();
    // QTEST fetches the named column of the current row itself, which is why just the library was
    // fetched above.
    QTEST(ids, "expected");
    // This compares the two pointers, not the lists: when nothing has to be reordered or dropped,
    // the published list itself is returned.
    QTEST(list == published, "shared");
    QCOMPARE(published->size(),
             static_cast<std::size_t>(library.size()));  // the library's list is left as it was
    // A list of its own holds the library's rows, not copies of them.
    QSet<const Bookmark*> rows;
    // Rows are remembered by address, so an equal copy in the dashboard's list would fail the
    // check below.
    for (const Bookmark& b : *published) rows.insert(&b);
    for (const Bookmark& b : *list) QVERIFY(rows.contains(&b));
  }

  void sheetTexts_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("label");
    QTest::newRow("person") << "person"
                            << "person.fill"
                            << "Person";
    QTest::newRow("topic") << "topic"
                           << "lightbulb.fill"
                           << "Topic";
    QTest::newRow("place") << "place"
                           << "mappin.circle.fill"
                           << "Place";
    QTest::newRow("org") << "org"
                         << "building.2.fill"
                         << "Organization";
    QTest::newRow("organization") << "organization"
                                  << "building.2.fill"
                                  << "Organization";
    // A category can be matched, but it has no icon or label of its own and gets the same fallback
    // as an unknown, capitalised or empty type.
    QTest::newRow("category") << "category"
                              << "tag.fill"
                              << "Entity";
    QTest::newRow("capitalised") << "Person"
                                 << "tag.fill"
                                 << "Entity";
    QTest::newRow("empty") << ""
                           << "tag.fill"
                           << "Entity";
  }
  void sheetTexts() {
    QFETCH(QString, type);
    QFETCH(QString, icon);
    QFETCH(QString, label);
    QCOMPARE(entitysheet::typeIcon(type), icon);
    QCOMPARE(entitysheet::typeLabel(type), label);
  }

  void sheetRows() {
    QCOMPARE(entitysheet::countLine(0), QStringLiteral("0 bookmarks"));
    QCOMPARE(entitysheet::countLine(1), QStringLiteral("1 bookmark"));
    QCOMPARE(entitysheet::countLine(2), QStringLiteral("2 bookmarks"));
    // "Other" in exactly this spelling is shown as no category, while "other" is treated like any
    // name and put in capitals.
    Bookmark other = save("a", daysAgo(2), QStringLiteral("Other"));
    other.summary = QString();
    Bookmark lower = save("b", daysAgo(3), QStringLiteral("other"));
    lower.summary = QStringLiteral("A summary");
    // The same save stands first and last, so rows 0 and 2 share an id; that sets up the separator
    // checks below.
    const std::vector<QVariantMap> rows =
        entitysheet::rows({other, lower, other}, static_cast<double>(now().toSecsSinceEpoch()));
    QCOMPARE(rows.size(), size_t(3));
    QCOMPARE(rows[0].value("category").toString(), QString());
    QCOMPARE(rows[0].value("summary").toString(), QString());
    QCOMPARE(rows[0].value("age").toString(), QStringLiteral("2d"));
    QCOMPARE(rows[1].value("category").toString(), QStringLiteral("OTHER"));
    QCOMPARE(rows[1].value("summary").toString(), QStringLiteral("A summary"));
    // Every row with the last save's id goes without a separator.
    QCOMPARE(rows[0].value("separated").toBool(), false);
    QCOMPARE(rows[1].value("separated").toBool(), true);
    QCOMPARE(rows[2].value("separated").toBool(), false);
    // A single row is also the last one, so it has no separator.
    QCOMPARE(entitysheet::rows({lower}, 0).front().value("separated").toBool(), false);
  }

  void cacheFreshness_data() {
    QTest::addColumn<double>("age");  // seconds before now that the result was stored
    QTest::addColumn<bool>("insights");
    QTest::addColumn<bool>("narrative");
    // Insights stay fresh for an hour and the narrative for a day. Both limits are exclusive: 3599
    // s passes and 3600 s doesn't, and likewise 86399 s and 86400 s.
    QTest::newRow("3599 s") << 3599.0 << true << true;
    QTest::newRow("3600 s") << 3600.0 << false << true;
    // A time after now, as when the clock was set back, gives a negative age and still counts as
    // fresh.
    QTest::newRow("in the future") << -500.0 << true << true;
    QTest::newRow("86399 s") << 86399.0 << false << true;
    QTest::newRow("86400 s") << 86400.0 << false << false;
  }
  void cacheFreshness() {
    QFETCH(double, age);
    QFETCH(bool, insights);
    QFETCH(bool, narrative);
    // Each row gets its own folder, so no entry is left over from the row before. It is declared
    // before the settings and so outlives them, and is then removed with the file.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    // The age is negated to go back in time, so a negative age gives a time after now.
    const QDateTime stored = now().addMSecs(static_cast<qint64>(-age * 1000));
    {
      ReflectCaches writer(defaults);
      InsightsData data;
      data.totalCount = 7;
      writer.storeInsights(data, stored);
      writer.storeNarrative(QStringLiteral("A week of bread."), stored);
    }
    // A new launch reads the settings alone.
    ReflectCaches reader(defaults);
    const std::optional<InsightsData> got = reader.freshInsights(now());
    QCOMPARE(got.has_value(), insights);
    // If the total had been lost on the way through the settings, the fallback of 0 would fail
    // against 7.
    if (got) QCOMPARE(got->totalCount.value_or(0), 7);
    QCOMPARE(reader.freshNarrative(now()).has_value(), narrative);
  }

  void cacheEntriesThatDoNotCount() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.ini")));
    defaults.setString(ReflectCaches::kInsightsKey, QStringLiteral("{\"totalCount\":3}"));
    // With the time read as 0 the text dates from 1970, far past its one day.
    defaults.setString(ReflectCaches::kNarrativeKey, QStringLiteral("Stored without its time."));
    ReflectCaches caches(defaults);
    QVERIFY(!caches.freshInsights(now()));   // no date
    QVERIFY(!caches.freshNarrative(now()));  // a missing time reads as 0
    // Storing replaces the bad entry and gives it a time, so the same object answers again.
    caches.storeInsights(InsightsData{}, now().addSecs(-60));
    QVERIFY(caches.freshInsights(now()).has_value());
    // The total is now a text where a number is expected. An entry that can't be decoded counts as
    // absent rather than as partly filled insights.
    defaults.setString(ReflectCaches::kInsightsKey, QStringLiteral("{\"totalCount\":\"many\"}"));
    QVERIFY(!ReflectCaches(defaults).freshInsights(now()));  // no longer decodes
    // A connection received at 23:59 is stale from midnight on.
    const QDateTime lateEvening(QDate(2026, 3, 17), QTime(23, 59));
    DailyDiscovery discovery{
        QStringLiteral("Bread and travel"), QStringLiteral("Both rise."), {"a", "b"}, {}, {}};
    caches.storeDiscovery(discovery, lateEvening);
    // Thirty seconds later is 23:59:30 on the same date. Ninety seconds later is 00:00:30 on the
    // next, so it is stale after a minute and a half: the date decides, not the age.
    QVERIFY(caches.freshDiscovery(lateEvening.addSecs(30)).has_value());
    QVERIFY(!caches.freshDiscovery(lateEvening.addSecs(90)).has_value());
    ReflectCaches relaunch(defaults);
    // A new object over the same settings must return an equal discovery, so this checks the round
    // trip through storage as well as the freshness.
    QCOMPARE(relaunch.freshDiscovery(lateEvening.addSecs(30)), std::optional(discovery));
  }
};

// The guiless main starts a core application without a window system, which is enough for these
// rules. The moc include after it is needed because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(ReflectRulesTest)
#include "ReflectRulesTest.moc"
