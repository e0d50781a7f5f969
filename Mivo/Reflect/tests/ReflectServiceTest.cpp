// The Reflect dashboard's state over scripted sources: the page's loading, locked and content
// states, the loads and what they cost (a second showing within the freshness windows asks
// nothing, fewer than 10 saves ask no connection, the narrative asks about the 20 newest of
// the week), the warnings of failed loads, the connection's saves, and what the next steps,
// chips and entity sheet do.
#include <QTemporaryDir>
#include <QTest>

#include "Design/StatusTone.hpp"
#include "Platform/UserDefaults.hpp"
#include "Reflect/ReflectService.hpp"

using namespace mivo;

namespace {

// Fixed noon that dates the saves and starts the scripted clock, so ages, weeks and streaks come
// out the same on whatever day the test runs.
QDateTime now() { return QDateTime(QDate(2026, 3, 18), QTime(12, 0)); }

// Builds a link save whose age is counted back from now() in days, fractions allowed: 0.1 puts it
// 8640 seconds earlier. Without topics and people the entities stay unset, which is not the same
// as entities holding empty lists.
Bookmark save(const QString& id, double daysAgo, const std::optional<QString>& category = std::nullopt,
              const QStringList& topics = {}, const QStringList& people = {}) {
  Bookmark b;
  b.firestoreId = id;
  b.type = QStringLiteral("link");
  b.title = QStringLiteral("Save ") + id;
  b.createdAt = static_cast<double>(now().toSecsSinceEpoch()) - daysAgo * 86400;
  b.category = category;
  if (!topics.isEmpty() || !people.isEmpty()) {
    BookmarkEntities e;
    if (!topics.isEmpty()) e.topics = topics;
    if (!people.isEmpty()) e.people = people;
    b.editExtras().entities = e;
  }
  return b;
}

// Ids run from s0, the newest, in steps of 0.1 day. Even 25 saves span just 2.4 days, so they all
// fall within one week and the 20 newest are s0 to s19.
std::vector<Bookmark> saves(int n) {
  std::vector<Bookmark> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    out.push_back(save(QStringLiteral("s%1").arg(i), 0.1 * i, QStringLiteral("Food")));
  return out;
}

// Script and recorder behind the service. The sources and hooks capture this World's address and
// read its fields at call time, so a test can change a field between calls, and the World has to
// stay in place and outlive the services it makes.
struct World {
  QTemporaryDir dir;
  // Declared after dir because its path comes from it; members are initialised in declaration
  // order.
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  std::vector<Bookmark> library;
  // When set, the library's published list itself (else a list made of `library`).
  std::shared_ptr<const BookmarkRows> published;
  bool loading = false;
  QDateTime clock = now();
  int insightsAsked = 0, discoveryAsked = 0;
  QStringList questions;
  bool insightsFail = false, discoveryFail = false, askFails = false;
  std::optional<InsightsData> insights;
  std::optional<DailyDiscovery> discovery;
  QString answer = QStringLiteral("You keep returning to food.");
  QString savesFailure;  // why the library's last load failed
  QStringList categories, asks;

  // Each call gives a new service over the same settings file object, clock and counters. That is
  // how a test plays a relaunch: whatever the second service knows without asking must have come
  // from the settings.
  std::unique_ptr<ReflectService> make() {
    return std::make_unique<ReflectService>(
        ReflectService::Sources{
            [this] { return published ? published : std::make_shared<const BookmarkRows>(library); },
            [this] { return loading; },
            [this]() -> QCoro::Task<std::optional<InsightsData>> {
              // Counted before the failure check, so a load that throws still shows as asked. The
              // body never suspends and a QCoro task starts at once, which lets the tests check
              // results straight after appear() without running an event loop.
              ++insightsAsked;
              if (insightsFail) throw std::runtime_error("offline");
              std::optional<InsightsData> copy = insights;  // co_return would move the member
              co_return copy;
            },
            [this]() -> QCoro::Task<std::optional<DailyDiscovery>> {
              ++discoveryAsked;
              if (discoveryFail) throw std::runtime_error("offline");
              std::optional<DailyDiscovery> copy = discovery;
              co_return copy;
            },
            [this](QString q) -> QCoro::Task<QString> {
              // Recorded before a possible throw, so failed questions are in the list too.
              questions << q;
              if (askFails) throw std::runtime_error("offline");
              QString copy = answer;
              co_return copy;
            },
            defaults, nullptr, [this] { return clock; }, nullptr, [this] { return savesFailure; }},
        ReflectService::Hooks{[this](const QString& c) { categories << c; },
                              [this](const QString& q) { asks << q; }});
  }
};

}  // namespace

// Every test builds its own World with its own temporary directory, so no cached load or setting
// passes from one test to another.
class ReflectServiceTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The rows fix which condition wins. Ten saves give content even while loading; with an empty
  // library, loading wins over an earlier failure, and a failure shows as unavailable once loading
  // is over. Nine saves stay locked whatever the failure text says.
  void pageStates_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("failure");  // the library's load failure
    QTest::newRow("empty") << 0 << false << "locked"
                           << "10 more saves needed" << 0.0 << "";
    QTest::newRow("empty while loading") << 0 << true << "loading"
                                         << "10 more saves needed" << 0.0 << "";
    QTest::newRow("nine") << 9 << false << "locked"
                          << "1 more saves needed" << 0.9 << "";
    QTest::newRow("ten") << 10 << true << "content"
                         << "0 more saves needed" << 1.0 << "";
    QTest::newRow("empty after a failed load") << 0 << false << "unavailable"
                                               << "10 more saves needed" << 0.0 << "It timed out.";
    QTest::newRow("empty, loading again after a failed load")
        << 0 << true << "loading"
        << "10 more saves needed" << 0.0 << "It timed out.";
    QTest::newRow("nine kept over a failed load") << 9 << false << "locked"
                                                  << "1 more saves needed" << 0.9 << "It timed out.";
  }
  void pageStates() {
    QFETCH(int, count);
    QFETCH(bool, loading);
    QFETCH(QString, failure);
    World w;
    w.library = saves(count);
    w.loading = loading;
    w.savesFailure = failure;
    auto reflect = w.make();
    reflect->appear();
    QTEST(reflect->pageState(), "state");
    // Just the row with no saves, no load running and a failure text gets here; the message is a
    // fixed sentence followed by that text.
    if (reflect->pageState() == QLatin1String("unavailable")) {
      QCOMPARE(reflect->unavailableTitle(), QStringLiteral("Saves are unavailable"));
      QCOMPARE(reflect->unavailableMessage(),
               QStringLiteral("Mivo couldn\u2019t load your saves. It timed out."));
    }
    QTEST(reflect->remainingText(), "remaining");
    QTEST(reflect->unlockProgress(), "progress");
    QCOMPARE(reflect->progressText(), QStringLiteral("%1 of 10 saves").arg(count));
    QCOMPARE(reflect->count(), count);
  }

  void aSaveListedTwiceCountsOnce() {
    World w;
    w.library = saves(9);
    // The list now has ten rows but nine distinct ids. Counting rows would reach the threshold of
    // 10 and unlock the page.
    w.library.push_back(w.library.front());
    auto reflect = w.make();
    reflect->appear();
    QCOMPARE(reflect->count(), 9);
    QCOMPARE(reflect->pageState(), QStringLiteral("locked"));
  }

  // The library replaces its list while the page is away: the old list is not kept alive.
  void offScreenItHoldsNoneOfTheLibrarysRows() {
    World w;
    w.published = std::make_shared<const BookmarkRows>(saves(25));
    // A weak pointer watches the list without owning it, so expired() tells whether anyone besides
    // the World still holds it.
    std::weak_ptr<const BookmarkRows> rows = w.published;
    auto reflect = w.make();
    QCOMPARE(reflect->count(), 25);
    // Replacing the list drops the World's own reference. The service has already reported 25, so
    // expiry shows it took the count without keeping the rows.
    w.published = std::make_shared<const BookmarkRows>(saves(24));
    QVERIFY(rows.expired());

    // Watches the 24-row list from here on, the one appear() is about to take.
    rows = w.published;
    reflect->appear();
    QCOMPARE(reflect->dashboard().size(), std::size_t(24));
    w.published = std::make_shared<const BookmarkRows>(saves(23));
    QVERIFY(!rows.expired());  // on screen the dashboard reads the list it took
    reflect->disappear();
    QVERIFY(rows.expired());
    QCOMPARE(reflect->count(), 24);  // what it showed stays until it is shown again
    reflect->appear();
    QCOMPARE(reflect->count(), 23);
    QCOMPARE(reflect->dashboard().size(), std::size_t(23));
  }

  void loadsAndTheirCaches() {
    World w;
    w.library = saves(25);
    // Connection and reason differ just in surrounding spaces, which makes the reason count as a
    // repeat. Of the two ids, "missing" matches no save, so a single tile is left.
    w.discovery = DailyDiscovery{"Bread and maps", "  Bread and maps ", {"missing", "s3"}, {}, {}};
    InsightsData online;
    online.topTopics = std::vector<InsightsNameCount>{{"baking", 9}, {"maps", 3}};
    w.insights = online;
    auto reflect = w.make();
    reflect->appear();
    QCOMPARE(w.insightsAsked, 1);
    QCOMPARE(w.discoveryAsked, 1);
    QCOMPARE(w.questions.size(), 1);
    // All 25 saves are from this week, so the cap decides the list: s0 to s19 is 20 ids, joined by
    // 19 separators.
    QVERIFY(w.questions[0].endsWith(", s19"));
    QCOMPARE(w.questions[0].count(QStringLiteral(", ")), 19);
    QCOMPARE(reflect->narrativeText(), w.answer);
    QCOMPARE(reflect->connection(), QStringLiteral("Bread and maps"));
    QCOMPARE(reflect->reason(), QString());  // says nothing more than the connection
    QCOMPARE(reflect->tiles()->count(), 1);  // the first id names no save
    QCOMPARE(reflect->tiles()->get(0).value("saveId").toString(), QStringLiteral("s3"));
    QCOMPARE(reflect->tiles()->get(0).value("subtitle").toString(), QStringLiteral("Food \u00b7 Link"));
    QCOMPARE(reflect->topics()->get(0).value("label").toString(), QStringLiteral("Baking"));
    // Weights are relative to the largest count: 9 for baking makes maps 3/9.
    QCOMPARE(reflect->topics()->get(1).value("weight").toDouble(), 3.0 / 9.0);
    QCOMPARE(reflect->statusText(), QString());

    // Shown again within the windows: nothing asked, also by a new page over the same slots.
    reflect->appear();
    // One insights load, one connection and one question; a repeated ask of any of them would
    // raise the sum above 3.
    QCOMPARE(w.insightsAsked + w.discoveryAsked + w.questions.size(), 3);
    // A new launch reads the settings.
    auto relaunched = w.make();
    relaunched->appear();
    QCOMPARE(w.insightsAsked + w.discoveryAsked + w.questions.size(), 3);
    QCOMPARE(relaunched->narrativeText(), w.answer);
    QCOMPARE(relaunched->connection(), QStringLiteral("Bread and maps"));
    // An hour later the insights are asked again; the next day the connection too.
    w.clock = now().addSecs(3600);
    relaunched->appear();
    QCOMPARE(w.insightsAsked, 2);
    QCOMPARE(w.discoveryAsked, 1);
    // A day on, the saves are 1 to 3.4 days old and still within the week, so the narrative has
    // something to ask about and its count rises to 2.
    w.clock = now().addDays(1);
    relaunched->appear();
    QCOMPARE(w.discoveryAsked, 2);
    QCOMPARE(w.questions.size(), 2);
  }

  void failedLoadsWarn() {
    World w;
    w.library = saves(12);
    // With all three loads failing, the page falls back to text worked out from the library: 12
    // saves, all Food and all from the last 1.1 days.
    w.insightsFail = w.discoveryFail = w.askFails = true;
    auto reflect = w.make();
    reflect->appear();
    QCOMPARE(reflect->statusText(), QStringLiteral("Showing a local reflection"));
    QCOMPARE(reflect->statusTone(), int(StatusTone::Warning));
    QCOMPARE(reflect->narrativeText(), QStringLiteral("This week you were a food enthusiast (12 saves)."));
    // The loading flags must drop after a throw as well, or the page would go on showing a load
    // that has ended.
    QVERIFY(!reflect->hasDiscovery() && !reflect->isLoadingDiscovery() && !reflect->isLoadingNarrative());
    w.askFails = false;
    w.discoveryFail = false;
    // The clock has not moved, so this second showing also proves that a failed load is not kept
    // as a fresh result. Insights are now the one load that still fails, which changes the
    // warning.
    reflect->appear();
    QCOMPARE(reflect->statusText(), QStringLiteral("Some online insights unavailable"));
  }

  void fewSavesAskNoConnection() {
    World w;
    w.library = saves(9);
    auto reflect = w.make();
    reflect->appear();
    QCOMPARE(w.discoveryAsked, 0);
    QCOMPARE(w.insightsAsked, 1);
    // The tenth save while the page shows: the insights and the connection load.
    w.insightsFail = true;
    // Appended last although it is the newest, and the service learns of it through
    // libraryDidChange(), without another appear().
    w.library.push_back(save("new", 0));
    reflect->libraryDidChange();
    QCOMPARE(reflect->count(), 10);
    QCOMPARE(reflect->pageState(), QStringLiteral("content"));
    QCOMPARE(w.discoveryAsked, 1);
    QCOMPARE(w.questions.size(), 1);  // the narrative is not asked again
    // No save this week: no question, the local text.
    World old;
    // Ages of 30 and 40 days lie outside the week, so the narrative has no saves to ask about.
    old.library = {save("a", 30), save("b", 40)};
    auto quiet = old.make();
    quiet->appear();
    QCOMPARE(old.questions.size(), 0);
    QCOMPARE(quiet->narrativeText(),
             QStringLiteral("Save some bookmarks this week to see your weekly reflection here."));
    QVERIFY(!quiet->isLoadingNarrative());
  }

  void stepsChipsAndTheSheet() {
    World w;
    // Three spellings of bread and two of Ada must merge into one topic and one person. Save d is
    // the lone Travel save and, at 40 days, past the 30-day limit for a fading category.
    w.library = {save("a", 1, "Food", {"Bread"}, {"Ada"}), save("b", 2, "Food", {"bread"}, {"ada"}),
                 save("c", 3, "Food", {"BREAD"}), save("d", 40, "Travel")};
    // Eight more saves bring the library to 12, over the threshold. They share the age of save a,
    // so they add no day to the streak.
    for (int i = 0; i < 8; ++i) w.library.push_back(save(QStringLiteral("x%1").arg(i), 1, "Food"));
    auto reflect = w.make();
    reflect->appear();
    QCOMPARE(reflect->steps()->count(), 3);
    reflect->performStep(0);
    reflect->performStep(1);
    reflect->performStep(2);
    // There are three steps, so index 7 must do nothing: the hooks below hold two categories and
    // one question, one for each valid step.
    reflect->performStep(7);
    QCOMPARE(w.categories, (QStringList{"Entertainment", "Travel"}));
    QCOMPARE(w.asks, (QStringList{"What have I saved about bread?"}));
    QCOMPARE(reflect->topics()->get(0).value("name").toString(), QStringLiteral("bread"));
    QCOMPARE(reflect->people()->get(0).value("label").toString(), QStringLiteral("Ada"));
    QCOMPARE(reflect->fadingCategory(), QStringLiteral("Travel"));
    QCOMPARE(reflect->fadingCountText(), QStringLiteral("1 save, nothing in 30+ days"));
    // Saves exist 1, 2 and 3 days ago but none today; the streak still counts 3.
    QCOMPARE(reflect->streak(), 3);
    QCOMPARE(reflect->streakText(), QStringLiteral("Building momentum"));

    reflect->selectEntity(QStringLiteral("Ada"), QStringLiteral("person"));
    EntitySheet* sheet = reflect->entity();
    QVERIFY(sheet->isOpen());
    // Saves a and b, though b spells the name in lower case.
    QCOMPARE(sheet->countLine(), QStringLiteral("2 bookmarks"));
    QCOMPARE(sheet->typeLabel(), QStringLiteral("Person"));
    sheet->openSave(QStringLiteral("b"));
    QCOMPARE(sheet->selectedBookmarkId(), QStringLiteral("b"));
    sheet->back();
    QCOMPARE(sheet->selectedBookmarkId(), QString());
    sheet->openSave(QStringLiteral("a"));
    sheet->close();  // from detail mode: the whole sheet
    QVERIFY(!sheet->isOpen());
    QCOMPARE(sheet->selectedBookmarkId(), QString());
    // The same sheet object is filled again after closing; saves a, b and c match whatever their
    // capitals.
    reflect->selectEntity(QStringLiteral("bread"), QStringLiteral("topic"));
    QCOMPARE(sheet->countLine(), QStringLiteral("3 bookmarks"));
  }
};

// A core application is enough, as no test opens a window. The .moc include has to follow because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(ReflectServiceTest)
#include "ReflectServiceTest.moc"
