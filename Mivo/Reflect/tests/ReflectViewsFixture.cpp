/*
 * Feeds a real dashboard service from a generated library and fixed answers, so that QML tests get
 * the same page on each run. The constructor wires the service to the fixture's own fields,
 * install() hands the service, theme and data items to the QML engine, and seed() swaps the
 * library and notifies the service. The sources read those fields when called, so a later seed()
 * takes effect without rebuilding anything. Chosen categories and asked questions collect in two
 * lists that QML can read.
 */
#include "ReflectViewsFixture.hpp"

#include <QQmlEngine>

#include "Data/DataQml.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo::testing {

// Everything follows from the index and `now`, so equal arguments give equal saves. From a count
// of 10 on, two Fitness saves are added on top: 10 returns 12 rows.
std::vector<Bookmark> reflectLibrary(int count, const QDateTime& now) {
  static const char* const kTitles[] = {"Sourdough starter guide",  "Walking Lisbon's hills",
                                        "A rye loaf for beginners", "Night trains of Europe",
                                        "Crumb shots explained",    "Maps of old Porto",
                                        "Baking with spelt",        "Coastal trail notes"};
  std::vector<Bookmark> saves;
  for (int i = 0; i < count; ++i) {
    Bookmark b;
    b.firestoreId = QStringLiteral("r%1").arg(i);
    b.type = QStringLiteral("link");
    // Eight titles repeat with a number to stay distinct: index 8 is the first title with "(2)".
    b.title =
        QString::fromUtf8(kTitles[i % 8]) + (i >= 8 ? QStringLiteral(" (%1)").arg(i / 8 + 1) : QString());
    b.summary = i % 3 ? QStringLiteral("Notes worth keeping from a weekend of reading.") : QString();
    b.originalUrl = QStringLiteral("https://example.com/r%1").arg(i);
    // One save a day for the first six, then one every second day: index 5 is 5 days old, 6 is 6,
    // 7 is 8 and 8 is 10.
    b.createdAt = static_cast<double>(now.toSecsSinceEpoch()) - (i < 6 ? i * 86400.0 : 86400.0 * (i - 3) * 2);
    b.category = i % 2 ? QStringLiteral("Travel") : QStringLiteral("Food");
    BookmarkEntities e;
    e.topics = i % 2 ? QStringList{QStringLiteral("maps")}
                     : QStringList{QStringLiteral("Bread"), QStringLiteral("baking")};
    e.people = i % 3 == 0 ? QStringList{QStringLiteral("Ada Lovelace")}
                          : QStringList{QStringLiteral("Grace Hopper")};
    b.editExtras().entities = e;
    saves.push_back(b);
  }
  // At 40 and 41 days old, these give a category with nothing recent in it.
  for (int i = 0; i < 2 && count >= 10; ++i) {
    Bookmark b;
    b.firestoreId = QStringLiteral("old%1").arg(i);
    b.type = QStringLiteral("link");
    b.title = QStringLiteral("Interval training plan %1").arg(i + 1);
    b.createdAt = static_cast<double>(now.toSecsSinceEpoch()) - 86400.0 * (40 + i);
    b.category = QStringLiteral("Fitness");
    saves.push_back(b);
  }
  return saves;
}

ReflectViewsFixture::ReflectViewsFixture() {
  env.useSelfHost(QStringLiteral("http://127.0.0.1:9/v2"), std::nullopt, kServerToken);
  reflect = std::make_unique<ReflectService>(
      ReflectService::Sources{
          [this] { return std::make_shared<const BookmarkRows>(library); }, [] { return false; },
          []() -> QCoro::Task<std::optional<InsightsData>> { co_return std::nullopt; },
          [this]() -> QCoro::Task<std::optional<DailyDiscovery>> {
            // The connection names the first two saves, so a shorter library has none to give.
            if (library.size() < 2) co_return std::nullopt;
            co_return DailyDiscovery{QStringLiteral("Your bread and your travels share slow mornings."),
                                     QStringLiteral("Both sets of saves favour patience over speed."),
                                     {library[0].id(), library[1].id()},
                                     {},
                                     {}};
          },
          [](QString) -> QCoro::Task<QString> {
            co_return QStringLiteral("This week leaned towards slow food and long walks.");
          },
          defaults, nullptr, [this] { return now; }},
      ReflectService::Hooks{[this](const QString& c) { categories << c; },
                            [this](const QString& q) { questions << q; }});
}

ReflectViewsFixture::~ReflectViewsFixture() {
  // The service goes first, while the fields its sources point to are still alive. Waiting for the
  // pool then lets running work finish before the cache and image loader built over it are
  // destroyed.
  reflect.reset();
  env.pool.waitForDone();
}

// The engine gets references to members, so the fixture keeps ownership and must outlive the
// engine's use of them.
void ReflectViewsFixture::install(QQmlEngine& engine) {
  provideToQml(engine, theme);
  installDataQml(engine, images, mediaURLs);
  provideToQml(engine, *reflect);
}

void ReflectViewsFixture::seed(int count) {
  library = reflectLibrary(count, now);
  // Must follow the assignment, since the service reads the library through its source.
  reflect->libraryDidChange();
}

}  // namespace mivo::testing
