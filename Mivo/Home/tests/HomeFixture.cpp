/*
 * Builds the home page's services over a local cache and scripted engines, and seeds them with
 * saves and a note. The bookmark service comes first because the notes, Ask and home services use
 * its parts; the destructor takes them down in the opposite order. Each scripted reply waits for a
 * turn of the event loop before it delivers anything, so callers go through their pending state as
 * they would with a real engine. Navigation callbacks and the map generator write to one log,
 * `visited`, which tests and QML read.
 */
#include "HomeFixture.hpp"

#include <qcoro/qcorotimer.h>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>

#include "Data/DataQml.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/QmlInstance.hpp"
#include "Notes/NoteService.hpp"

namespace mivo::testing {

QCoro::Task<QString> ScriptedOnDevice::answer(QString text, std::function<void(const QString&)> partial,
                                              std::stop_token) {
  // Stored before the first suspension, so a test can read the prompt while the answer is still
  // pending.
  prompt = text;
  for (const QString& piece : partials) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    partial(piece);
    // Runs once the caller has taken the piece, which lets a test act in mid-answer. The stop
    // token is ignored, so the script itself plays on to its end.
    if (afterPartial) afterPartial();
  }
  // One more turn, so that even with no partials the answer or the failure arrives asynchronously.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (fails) throw std::runtime_error("The model could not be loaded.");
  co_return final;
}

QCoro::Task<void> ScriptedAgent::runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) {
  lastRun = run;
  // Both folder facts are taken before the first suspension, while the folder is as the caller
  // handed it over.
  folderPermissions = QFileInfo(run.workingDirectory).permissions();
  // Hidden entries count, so a lone dot file makes the folder non-empty; "." and ".." do not.
  folderWasEmpty = QDir(run.workingDirectory).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& p : pieces) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    piece(p);
    if (afterPiece) afterPiece();
  }
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  // Thrown after the last piece, so a failing run leaves the caller holding partial output.
  if (fails) throw LocalCLIError(LocalCLIError::Case::nonZeroExit, QStringLiteral("agent crashed"));
}

QCoro::Task<bool> ScriptedSpeech::requestSpeechPermission() {
  // Counted at the call, while the permission itself is read after the wait: a test may still
  // change it in between.
  ++speechRequests;
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  co_return speechAllowed;
}

QCoro::Task<bool> ScriptedSpeech::requestMicrophonePermission() {
  ++microphoneRequests;
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  co_return microphone;
}

void ScriptedSpeech::start() {
  ++starts;
  // A failed start is counted in `starts` but leaves `running` as it was.
  if (startError) throw SpeechRecognizerError(*startError);
  running = true;
}

void ScriptedSpeech::stop() {
  ++stops;
  running = false;
}

Bookmark makeSave(const QString& id, const QString& title, double createdAt, const QString& type) {
  Bookmark save;
  save.firestoreId = id;
  // The same account that seedSaves stores and warms; a save under another user would not match
  // it.
  save.userId = QString::fromLatin1(kSelfHostedAccountID);
  save.type = type;
  save.title = title;
  save.createdAt = createdAt;
  return save;
}

HomeFixture::HomeFixture(bool selfHostedBackend) : selfHosted(selfHostedBackend) {
  env.useSelfHost(QStringLiteral("http://127.0.0.1:9/v2"), std::nullopt, kServerToken);
  bookmarks = std::make_unique<BookmarkService>(
      BookmarkService::Dependencies{*env.client, cache, nullptr, nullptr, nullptr});
  // The list is fetched through the callback at each call, so notes see saves seeded after
  // construction.
  notes = std::make_unique<NotesServices>(NotesServices::Context{
      profile, *env.client, cache, index, env.pool, [this] { return bookmarks->list().bookmarks(); }});
  ask = std::make_unique<AskServices>(AskServices::Context{bookmarks->asks(), bookmarks->searches(),
                                                           bookmarks->list(), *env.defaults, env.context(),
                                                           agent, onDevice, [this] { return selfHosted; }});
  // Captured by value in each callback, since this local ends with the constructor.
  auto visit = [this](const QString& where) {
    visited << where;
    Q_EMIT visitedChanged();
  };
  home = std::make_unique<HomeServices>(HomeServices::Context{
      *ask, bookmarks->list(), bookmarks->feed(), bookmarks->writes(), notes->store(), toasts,
      HomeNavigation{[visit](const QString& id) { visit(QStringLiteral("save:") + id); },
                     [visit](const QString& id) { visit(QStringLiteral("note:") + id); },
                     [visit] { visit(QStringLiteral("today")); },
                     [visit](const QString& q) { visit(QStringLiteral("ask:") + q); },
                     [visit](const QString& key) { visit(QStringLiteral("screen:") + key); }},
      nullptr, &speech, [visit](QString query) -> QCoro::Task<MapOfContentOutcome> {
        // Logged before the outcome is chosen, so "nothing" and "broken" leave an entry too, such
        // as "map:broken".
        visit(QStringLiteral("map:") + query);
        if (query == QLatin1String("nothing")) co_return MapOfContentOutcome{MapOfContentOutcome::Nothing{}};
        if (query == QLatin1String("broken"))
          co_return MapOfContentOutcome{
              MapOfContentOutcome::Failed{QStringLiteral("The model did not answer.")}};
        co_return MapOfContentOutcome{MapOfContentOutcome::Created{QStringLiteral("map-note")}};
      }});
}

HomeFixture::~HomeFixture() {
  home.reset();
  ask.reset();
  notes.reset();
  bookmarks.reset();
  // Pool jobs may still use the cache and the image loader, which are members and are destroyed
  // only after this body.
  env.pool.waitForDone();
}

void HomeFixture::install(QQmlEngine& engine) {
  provideToQml(engine, theme);
  installDataQml(engine, images, mediaURLs);
  provideToQml(engine, *ask);
  provideToQml(engine, *home);
}

void HomeFixture::seedSaves(std::vector<Bookmark> saves) {
  // Writing the rows is not enough: the warm-up that follows reads them back and publishes them to
  // the list.
  await(cache.replaceBookmarks<Bookmark>(std::move(saves), QString::fromLatin1(kSelfHostedAccountID)));
  await(bookmarks->feed().warmBookmarkCache(QString::fromLatin1(kSelfHostedAccountID),
                                            BookmarkFeed::kLibraryLimit));
}

void HomeFixture::seedLibrary() {
  // Ages are relative to the present, so the data never grows stale. Shortly after midnight the
  // two-hour-old soup already belongs to yesterday.
  const double now = epochSecondsNow();
  const double day = 86400;
  std::vector<Bookmark> saves{
      makeSave(QStringLiteral("s-soup"), QStringLiteral("Roasted tomato soup"), now - 2 * 3600),
      makeSave(QStringLiteral("s-tea"), QStringLiteral("Tea guide"), now - day,
               QStringLiteral("youtube_video")),
      makeSave(QStringLiteral("s-bread"), QStringLiteral("Sourdough starter notes"), now - 3 * day),
      makeSave(QStringLiteral("s-trip"), QStringLiteral("Lisbon in three days"), now - 6 * day),
      makeSave(QStringLiteral("s-reel"), QStringLiteral("Pasta shapes explained"), now - 9 * day,
               QStringLiteral("ig_reel")),
      makeSave(QStringLiteral("s-old"), QStringLiteral("Old tea ceremony essay"), now - 90 * day)};
  // These edits go by position: 1 is the tea video and 4 the reel, so reordering the list means
  // changing the indexes.
  saves[1].category = QStringLiteral("Recipe");
  saves[1].platform = QStringLiteral("youtube");
  saves[1].originalUrl = QStringLiteral("https://www.youtube.com/watch?v=abc");
  saves[4].platform = QStringLiteral("instagram");
  seedSaves(std::move(saves));
  Note plan;
  plan.firestoreId = plan.docId = QStringLiteral("n-tea");
  plan.userId = QString::fromLatin1(kSelfHostedAccountID);
  // Shares "tea" with two saves, so one search word can match both notes and saves.
  plan.title = QStringLiteral("Tea tasting plan");
  plan.tags = {QStringLiteral("tea"), QStringLiteral("weekend")};
  plan.createdAt = plan.updatedAt = now - 2 * day;
  notes->store().upsertLocal(plan);
}

}  // namespace mivo::testing
