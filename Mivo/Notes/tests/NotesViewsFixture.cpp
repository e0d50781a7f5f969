/*
 * Builds the notes services over the fixture's own stores and an unreachable local backend, then
 * fills them with sample notes and one save. The constructor sets up the environment and the
 * services, install hands the theme, the commands and the services to a QML engine, and seed
 * writes notes straight into the services' store. The save goes into a plain vector that the
 * services read back through a callback. Note times count back from the current time, so the
 * sample keeps the same ages on whatever day it runs.
 */
#include "NotesViewsFixture.hpp"

#include <QDateTime>
#include <QQmlEngine>

#include "Data/EpochSeconds.hpp"
#include "Data/QmlInstance.hpp"
#include "Notes/NoteService.hpp"

namespace mivo::testing {

namespace {

// The age is in seconds since the last edit, and creation lies one hour before that: an age of
// 7200 gives a note updated two hours ago and created three hours ago.
Note makeNote(const QString& id, const QString& title, const QString& body, double age, QStringList tags = {},
              bool pinned = false) {
  const double now = epochSecondsNow();
  Note n;
  n.firestoreId = n.docId = id;
  n.userId = QString::fromLatin1(kSelfHostedAccountID);
  n.title = title;
  n.body = body;
  n.createdAt = now - age - 3600;
  n.updatedAt = now - age;
  n.tags = std::move(tags);
  n.pinned = pinned;
  return n;
}

}  // namespace

NotesViewsFixture::NotesViewsFixture() {
  env.useSelfHost(QStringLiteral("http://127.0.0.1:9/v2"), std::nullopt, kServerToken);
  // The callback returns the vector by reference, so a save added later by seed is visible without
  // rebuilding the services. They refer to members of the fixture, which is why they are declared
  // last and destroyed first.
  services = std::make_unique<NotesServices>(
      NotesServices::Context{profile, *env.client, cache, index, env.pool,
                             [this]() -> const std::vector<Bookmark>& { return saves; }});
}

NotesViewsFixture::~NotesViewsFixture() = default;

void NotesViewsFixture::install(QQmlEngine& engine) {
  provideToQml(engine, theme);
  provideToQml(engine, commands);
  provideToQml(engine, *services);
}

// Appends to the saves without looking for an existing entry, so a second call on one fixture
// would list the soup twice.
void NotesViewsFixture::seed() {
  Bookmark soup;
  soup.firestoreId = QStringLiteral("save-soup");
  soup.type = QStringLiteral("link");
  soup.title = QStringLiteral("Roasted tomato soup");
  saves.push_back(soup);
  const double day = 86400;
  NoteService& store = services->store();
  Note plan = makeNote(
      QStringLiteral("n-plan"), QStringLiteral("Weekly plan"),
      QStringLiteral("Groceries for the week\nMake [[bookmark:save-soup|Roasted tomato soup]] on Sunday\n"
                     "See [[Reading list]]"),
      2 * 3600, {QStringLiteral("planning"), QStringLiteral("home"), QStringLiteral("food")}, true);
  // The links repeat by hand what the body text says. The second one names its target by title, so
  // it depends on the exact title given to n-reading below.
  plan.outgoingLinks = {{LinkTargetKind::bookmark, QStringLiteral("save-soup"), {}, {}},
                        {LinkTargetKind::note, QStringLiteral("title:Reading list"), {}, {}}};
  store.upsertLocal(plan);
  store.upsertLocal(makeNote(QStringLiteral("n-reading"), QStringLiteral("Reading list"),
                             QStringLiteral("- The Overstory\n- Braiding Sweetgrass"), day,
                             {QStringLiteral("books")}));
  Note trip =
      makeNote(QStringLiteral("n-trip"), QStringLiteral("Lisbon trip ideas"),
               QStringLiteral("Tram 28, Time Out market, a day in Sintra.\nAsk about [[bookmark:save-soup]]"),
               3 * day, {QStringLiteral("travel")});
  trip.outgoingLinks = {{LinkTargetKind::bookmark, QStringLiteral("save-soup"), {}, {}}};
  store.upsertLocal(trip);
  Note daily =
      makeNote(QStringLiteral("n-daily"), QStringLiteral("December 14, 2026"),
               QStringLiteral("## Agenda\n- [ ] call the plumber"), 5 * day, {QStringLiteral("daily")});
  daily.icon = QStringLiteral("calendar");
  daily.properties.insert(QStringLiteral("dailyNote"), QStringLiteral("2026-12-14"));
  store.upsertLocal(daily);
  store.upsertLocal(makeNote(QStringLiteral("n-meeting"), QStringLiteral("Meeting \u2014 design review"),
                             QStringLiteral("## Attendees\n- Ada, Lin\n## Decisions\n- ship the archive"),
                             12 * day, {QStringLiteral("meeting")}));
  Note old =
      makeNote(QStringLiteral("n-old"), QStringLiteral("Old garden notes"),
               QStringLiteral("Tomatoes did well by the fence."), 90 * day, {QStringLiteral("garden")});
  // Archived 20 days ago, after its last edit 90 days ago; the old daily note below follows at 2
  // and 45 days.
  old.archivedAt = epochSecondsNow() - 20 * day;
  store.upsertLocal(old);
  Note oldDaily = makeNote(QStringLiteral("n-old-daily"), QStringLiteral("November 2, 2026"),
                           QStringLiteral("Quiet day."), 45 * day, {QStringLiteral("daily")});
  oldDaily.archivedAt = epochSecondsNow() - 2 * day;
  oldDaily.icon = QStringLiteral("calendar");
  oldDaily.properties.insert(QStringLiteral("dailyNote"), QStringLiteral("2026-11-02"));
  store.upsertLocal(oldDaily);
}

}  // namespace mivo::testing
