/*
 * Seeds the picks and places services with fixed data, so QML tests can drive the views without a
 * server. The constructor builds the bookmark service first and the two page services on top of
 * it; the destructor takes them down in reverse. Picks travel the usual load path, from the
 * profile source through the bookmark service, while places are parsed from inline JSON and
 * applied directly. Creates are recorded as drafts, which tests read back through the fixture.
 */
#include "PicksViewsFixture.hpp"

#include <QJsonDocument>
#include <QQmlEngine>
#include <QTest>

#include "Data/DataQml.hpp"
#include "Data/QmlInstance.hpp"
#include "Picks/PlacePins.hpp"

namespace mivo::testing {

namespace {

// An empty description stays unset rather than becoming an empty string.
VornPick makePick(const QString& id, const QString& emoji, const QString& title, const QString& description,
                  bool sealed, int externals) {
  VornPick p;
  p.firestoreId = id;
  p.emoji = emoji;
  p.title = title;
  if (!description.isEmpty()) p.description = description;
  p.isSealed = sealed;
  p.itemCount = externals;
  p.createdAt = 1767225600;  // 2026-01-01
  // Even indexes are spotify items with a subtitle, odd ones web items without. With 3 externals,
  // "p-films" gets p-films-x0 (spotify), p-films-x1 (web) and p-films-x2 (spotify).
  for (int i = 0; i < externals; ++i) {
    PickExternalItem item;
    item.itemId = id + QStringLiteral("-x%1").arg(i);
    item.source = i % 2 ? QStringLiteral("web") : QStringLiteral("spotify");
    item.title = QStringLiteral("%1 item %2").arg(title).arg(i + 1);
    if (i % 2 == 0) item.subtitle = QStringLiteral("Added by you");
    item.url = QStringLiteral("https://example.com/%1/%2").arg(id).arg(i);
    p.externalItems.push_back(item);
  }
  return p;
}

}  // namespace

// Recording the draft before building the id makes the first pick "created-1". The pick is not
// added to `served`, so a later load returns the seeded picks alone.
QCoro::Task<VornPick> FixedPicks::createPick(PickDraft draft) {
  drafts.push_back(draft);
  VornPick p;
  p.firestoreId = QStringLiteral("created-%1").arg(drafts.size());
  p.title = draft.title;
  p.description = draft.description;
  p.emoji = draft.emoji;
  p.isPublic = draft.isPublic;
  p.isSealed = draft.isSealed;
  co_return p;
}

PicksViewsFixture::PicksViewsFixture() {
  // A backend address nothing listens on: every request fails at once.
  env.useSelfHost(QStringLiteral("http://127.0.0.1:9/v2"), std::nullopt, kServerToken);
  bookmarks = std::make_unique<BookmarkService>(
      BookmarkService::Dependencies{*env.client, cache, &profile, nullptr, nullptr});
  picks = std::make_unique<PicksService>(
      PicksService::Saves{bookmarks->pickLists(), bookmarks->writes(), bookmarks->list()},
      [] { return true; });
  // The callback reads `bookmarks` through `this` on each call, so that service has to outlive
  // `places`.
  places = std::make_unique<PlacesService>(
      dynamic, [this] { return bookmarks->bookmarks(); },
      PlacesService::Settings{QString(), PlacesService::defaultDirectionsBase()});
  profile.served = {
      makePick(QStringLiteral("p-films"), QStringLiteral("🎬"), QStringLiteral("Films to watch"),
               QStringLiteral("Slow cinema and documentaries for quiet evenings."), false, 3),
      makePick(QStringLiteral("p-capsule"), QStringLiteral("🔖"), QStringLiteral("Time capsule 2026"),
               QString(), true, 1),
      makePick(QStringLiteral("p-empty"), QStringLiteral("🌿"), QStringLiteral("Garden ideas"), QString(),
               false, 0)};
}

// Dependents go before the bookmark service they refer to. Waiting for the pool then lets running
// work finish while `cache` and the other members still exist.
PicksViewsFixture::~PicksViewsFixture() {
  places.reset();
  picks.reset();
  bookmarks.reset();
  env.pool.waitForDone();
}

void PicksViewsFixture::install(QQmlEngine& engine) {
  provideToQml(engine, theme);
  installDataQml(engine, images, mediaURLs);
  provideToQml(engine, *picks);
  provideToQml(engine, *places);
}

// The wait keeps the event loop running so the load can complete; a timeout only logs a warning,
// and the test carries on.
void PicksViewsFixture::loadPicks() {
  picks->load();
  if (!QTest::qWaitFor([this] { return !picks->isLoading(); }, 10000)) qWarning("the picks did not load");
}

// Entry "b" has no placeType and "c" no city, which exercises the optional fields.
void PicksViewsFixture::loadPlaces() {
  const QByteArray pins = R"([
      {"id":"a","name":"Harbour Hall","city":"San Francisco","latitude":37.8080,"longitude":-122.4177,
       "placeType":"museum"},
      {"id":"b","name":"Corner Coffee House","city":"Oakland","latitude":37.8044,"longitude":-122.2712},
      {"id":"c","name":"Golden Gate Park","latitude":37.7694,"longitude":-122.4862,"placeType":"park"},
      {"name":"No coordinates","latitude":null,"longitude":null}])";
  const PlacePinsAnswer answer = PlacePins::read(QJsonDocument::fromJson(pins).toVariant());
  places->applyLoaded(answer.pins, answer.entryCount);
}

// Before any create the map is empty. A draft without a description keeps the key with an invalid
// QVariant, which QML sees as undefined.
QVariantMap PicksViewsFixture::lastDraft() const {
  if (profile.drafts.empty()) return {};
  const PickDraft& d = profile.drafts.back();
  return {{QStringLiteral("title"), d.title},
          {QStringLiteral("description"), d.description ? QVariant(*d.description) : QVariant()},
          {QStringLiteral("emoji"), d.emoji},
          {QStringLiteral("isPublic"), d.isPublic},
          {QStringLiteral("isSealed"), d.isSealed}};
}

}  // namespace mivo::testing
