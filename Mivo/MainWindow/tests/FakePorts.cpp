#include "FakePorts.hpp"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QTemporaryDir>
#include <QTimer>

#include "MainWindow/BookmarkSavesPort.hpp"

namespace mivo::testing {

QCoro::Task<void> sleepFor(int ms) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(ms);
  co_await timer;
}

namespace {
QCoro::Task<void> maybeFail(int delayMs, std::optional<QString> error) {
  if (delayMs > 0) co_await sleepFor(delayMs);
  if (error) throw std::runtime_error(error->toStdString());
}
}  // namespace

void FakeAccount::signOutAndResetBackend() {
  ++signOuts;
  signOut();
}

QCoro::Task<bool> FakeAccount::checkAgeVerification() {
  ++ageChecks;
  co_return ageGateAnswer;
}

void FakeAccount::signIn(const QString& uid, bool interactiveSignIn) {
  authenticated = true;
  loading = false;
  interactive = interactiveSignIn;
  user = MainWindowUser{uid, std::nullopt, std::nullopt};
  owner = uid;
  Q_EMIT changed();
}

void FakeAccount::signOut() {
  authenticated = false;
  user.reset();
  owner.reset();
  Q_EMIT changed();
}

QCoro::Task<void> FakeSaves::refreshBookmarks(int, bool force) {
  ++refreshes;
  if (force) ++forcedRefreshes;
  const std::optional<QString> error = refreshError;
  if (holdRefreshes) co_await qCoro(this, &FakeSaves::refreshesReleased);
  ++refreshesEnded;
  co_await maybeFail(0, error);
}

void FakeSaves::releaseRefreshes() {
  holdRefreshes = false;
  Q_EMIT refreshesReleased();
}

QCoro::Task<void> FakeSaves::fetchPicks() {
  ++pickFetches;
  co_await maybeFail(0, picksError);
}

QCoro::Task<void> FakeSaves::fetchPlans() {
  ++planFetches;
  co_await maybeFail(0, plansError);
}

QCoro::Task<void> FakeSaves::deleteBookmark(QString id) {
  co_await sleepFor(1);
  if (deleteFailures.contains(id)) throw std::runtime_error("The server refused the deletion.");
  deleted.append(id);
  std::vector<Bookmark> kept = records.toVector();
  std::erase_if(kept, [&](const Bookmark& s) { return s.id() == id; });
  setSaves(std::move(kept));
}

QCoro::Task<Bookmark> FakeSaves::refreshBookmarkDetail(QString id) {
  co_await sleepFor(1);
  for (const Bookmark& save : remote) {
    if (save.id() == id) {
      std::vector<Bookmark> more = records.toVector();
      more.push_back(save);
      setSaves(std::move(more));
      co_return save;
    }
  }
  throw std::runtime_error("Not found");
}

void FakeSaves::setSaves(std::vector<Bookmark> list) {
  records = std::move(list);
  Q_EMIT bookmarksChanged();
}

QCoro::Task<std::optional<QString>> FakeNotes::openOrCreateDailyNote(QDate) { co_return dailyNoteID; }

void FakeNotes::setNotes(std::vector<Note> notes) {
  list = std::move(notes);
  Q_EMIT changed();
}

QCoro::Task<void> FakeCollections::refresh(std::optional<QString>, bool force) {
  ++refreshes;
  if (force) ++forcedRefreshes;
  co_return;
}

std::vector<Bookmark> FakeSmartCollections::matchingBookmarks(const QString& id,
                                                              const BookmarkRows& saves) const {
  ++evaluations;
  const QString category = rules.value(id);
  std::vector<Bookmark> kept;
  for (const Bookmark& save : saves) {
    if (category.isEmpty() || save.category == category) kept.push_back(save);
  }
  return kept;
}

void FakeSmartCollections::setRules(std::vector<SmartCollectionEntry> collections,
                                    QHash<QString, QString> categoryRules) {
  list = std::move(collections);
  rules = std::move(categoryRules);
  Q_EMIT rulesChanged();
}

QCoro::Task<QVariant> FakeServices::accountRecord() {
  ++accountRecordRequests;
  if (recordDelayMs > 0) co_await sleepFor(recordDelayMs);
  if (recordFails) throw std::runtime_error("offline");
  co_return record;
}

QCoro::Task<void> FakeServices::provisionAccount() {
  ++provisions;
  co_return;
}

QCoro::Task<void> FakeServices::recordCloudBackendMode() {
  ++cloudRecords;
  co_return;
}

QCoro::Task<void> FakeLibraryActions::refreshBookmarks(int limit, bool force) {
  co_await saves_.refreshBookmarks(limit, force);
}

QCoro::Task<void> FakeLibraryActions::deleteBookmark(QString id) { co_await saves_.deleteBookmark(id); }

bool FakeLibraryActions::openLinkedNote(const Bookmark& save) {
  return window && window->openLinkedNote(save);
}

void FakeLibraryActions::showToast(ToastStyle style, const QString& message,
                                   std::chrono::milliseconds duration) {
  toasts_.show(style, message, static_cast<double>(duration.count()) / 1000.0);
}

Bookmark makeSave(const QString& id, const QString& title, const QString& url, const QString& category,
                  int minutesAgo) {
  Bookmark save;
  save.firestoreId = id;
  save.userId = QStringLiteral("u1");
  save.title = title;
  save.originalUrl = url;
  if (!category.isEmpty()) save.category = category;
  save.type = QStringLiteral("link");
  save.createdAt = static_cast<double>(QDateTime::currentSecsSinceEpoch() - 60LL * minutesAgo);
  return save;
}

Note makeNote(const QString& id, const QString& title, const QString& body, int minutesAgo) {
  Note note;
  note.setStoredID(id);
  note.title = title;
  note.body = body;
  note.updatedAt = static_cast<double>(QDateTime::currentSecsSinceEpoch() - 60LL * minutesAgo);
  return note;
}

WindowFixture::WindowFixture(QStringList launchArguments)
    : dir(std::make_unique<QTemporaryDir>()),
      defaults(std::make_unique<UserDefaults>(dir->filePath(QStringLiteral("settings.ini")))) {
  controller = std::make_unique<MainWindowController>(
      MainWindowController::Ports{account, saves, notes, canvases, collections, smart, clipboard, services,
                                  *defaults, toasts, std::move(launchArguments)});
  controller->observe(commands);
  QObject::connect(&saves, &SavesPort::bookmarksChanged, &librarySource,
                   [this] { librarySource.setBookmarks(saves.records.toVector()); });
  libraryActions = std::make_unique<FakeLibraryActions>(saves, services, toasts);
  libraryActions->window = controller.get();
  library = std::make_unique<LibraryBrowser>(&librarySource, libraryActions.get(), &controller->navigation());
  LibraryBrowser& browser = *library;
  QObject::connect(&commands, &MainWindowCommands::setListView, &browser,
                   [&browser] { browser.presentation()->setViewMode(ViewMode::list); });
  QObject::connect(&commands, &MainWindowCommands::setGridView, &browser,
                   [&browser] { browser.presentation()->setViewMode(ViewMode::grid); });
}

WindowFixture::~WindowFixture() = default;

void WindowFixture::seedSmallLibrary() {
  std::vector<Bookmark> seeded{
      makeSave("s1", "Slow-roasted tomato pasta", "https://www.seriouseats.com/tomato-pasta", "Food", 5),
      makeSave("s2", "How transformers actually work", "https://www.youtube.com/watch?v=abc123", "Technology",
               40),
      makeSave("s3", "Kyoto in four days", "https://www.example.org/kyoto-itinerary", "Travel", 120),
      makeSave("s4", "A beginner's 5k plan", "https://runningplans.example.com/5k", "Fitness", 600),
      makeSave("s5", "Designing calm interfaces", "https://uxdesign.example.net/calm", "Inspiration", 1500),
      makeSave("s6", "Quarterly planning, simplified", "https://hbr.example.org/planning", "Business", 3000),
  };
  saves.picks = 3;
  saves.setSaves(std::move(seeded));
  Note daily = makeNote("n-today", "", "Plan the week", 2);
  daily.properties.insert(QStringLiteral("dailyNote"), controller->todayDayKey());
  Note pinned = makeNote("n1", "Reading list", "Books for the winter [[note:n2|Ideas]]", 30);
  pinned.pinned = true;
  Note archived = makeNote("n3", "Old draft", "", 9000);
  archived.archivedAt = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  notes.setNotes({daily, pinned, makeNote("n2", "Trip ideas", "Kyoto, Lisbon", 60), archived});
  canvases.ids = {QStringLiteral("c1"), QStringLiteral("c2")};
  Q_EMIT canvases.changed();
  collections.list = {
      {QStringLiteral("col1"), QStringLiteral("Weeknight dinners"), QStringLiteral("fork.knife"), 12},
      {QStringLiteral("col2"), QStringLiteral("Watch later"), QStringLiteral("film"), 4}};
  Q_EMIT collections.changed();
  smart.setRules(
      {{QStringLiteral("sm1"), QStringLiteral("Recipes")}, {QStringLiteral("sm2"), QStringLiteral("Trips")}},
      {{QStringLiteral("sm1"), QStringLiteral("Food")}, {QStringLiteral("sm2"), QStringLiteral("Travel")}});
}

}  // namespace mivo::testing
