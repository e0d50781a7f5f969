// The application as main.cpp composes and starts it, for tests that drive the whole window: temporary
// settings and folders, an in-memory keychain, self-hosted with the mivo-zuvaduv of this build
// (MIVO_ZUVADUV_PATH), a yt-dlp that only tells its version, no map tiles, outside services that
// refuse. Main thread only. Also the finders tests use to reach items of the loaded window.
#pragma once

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "App/AppComposition.hpp"
#include "App/AppStart.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "External/ExternalHosts.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "Picks/PlacesService.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHostTestSupport.hpp"
#include "SettledFrame.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/ShellComposition.hpp"
#include "TestSupport.hpp"

namespace mivo::testing {

// How the profile looks at start; `configure` adds settings of a test's own.
struct ComposedProfile {
  QString backendMode = QStringLiteral("self_hosted");
  bool chosen = true;
  bool onboarded = true;
  std::function<void(UserDefaults&)> configure;
  // A restart: the folder and keychain of an earlier run (a fresh temporary folder and an empty
  // keychain when not given).
  QString folder;
  std::shared_ptr<InMemoryKeychain> keychain;
  std::function<void(AppComposition::Options&)> compose;  // parts of a test's own
  // False: the server starts when the test says, as main.cpp's launch step after the first frame.
  bool startsBackend = true;
};

// A keychain over one that outlives the application, for restarts.
class SharedKeychain : public Keychain {
 public:
  explicit SharedKeychain(std::shared_ptr<InMemoryKeychain> items) : items_(std::move(items)) {}
  KeychainRead read(const QString& service, const QString& account, KeychainKind kind) override {
    return items_->read(service, account, kind);
  }
  KeychainStatus remove(const QString& service, const QString& account, KeychainKind kind,
                        int* code) override {
    return items_->remove(service, account, kind, code);
  }
  KeychainStatus add(const QString& service, const QString& account, const QByteArray& value,
                     KeychainAccessibility accessibility, int* code) override {
    return items_->add(service, account, value, accessibility, code);
  }
  KeychainStatus addOrUpdate(const QString& service, const QString& account, const QByteArray& value,
                             KeychainAccessibility accessibility, int* code) override {
    return items_->addOrUpdate(service, account, value, accessibility, code);
  }

 private:
  std::shared_ptr<InMemoryKeychain> items_;
};

// The profile of runs that follow one another over `folder`: each later run opens the folder and
// the keychain the runs before it wrote, as a restart of the application finds them.
inline ComposedProfile keptProfile(const QTemporaryDir& folder) {
  ComposedProfile profile;
  profile.folder = folder.path();
  profile.keychain = std::make_shared<InMemoryKeychain>();
  return profile;
}

// A yt-dlp that answers the tool search's version probe and downloads nothing, in `dir`: the real
// one is a Python program whose start costs a composed launch a sixth of a CPU-second. A test that
// downloads hands its own path in `configure`, or removes this one to use the machine's.
inline QString versionOnlyYtdlp(const QDir& dir) {
  return writeExecutable(dir.filePath(QStringLiteral("tools/yt-dlp")),
                         "#!/bin/sh\n"
                         "[ \"$1\" = --version ] && { echo 2023.03.04; exit 0; }\n"
                         "echo 'ERROR: this yt-dlp downloads nothing' >&2\n"
                         "exit 1\n");
}

// Every outside service's host (`external.*`) at `base`.
inline void pointOutsideServicesAt(UserDefaults& defaults, const QString& base) {
  for (const char* key : {ExternalHosts::kCloudKey, ExternalHosts::kTMDBAPIKey, ExternalHosts::kTMDBImagesKey,
                          ExternalHosts::kGoogleBooksKey, ExternalHosts::kSpotifyAPIKey,
                          ExternalHosts::kSpotifyAccountsKey, ExternalHosts::kSpotifyOpenKey})
    defaults.setString(QString::fromLatin1(key), base);
}

// The cloud at `cloud` (its /v2 base) and the identity service's REST calls at `identity`.
inline void useCloudAt(UserDefaults& defaults, const QString& identity, const QString& cloud) {
  defaults.setString(QStringLiteral("identity.apiKey"), QStringLiteral("test-key"));
  defaults.setString(QStringLiteral("identity.baseURL"), identity);
  defaults.setString(QStringLiteral("identity.tokenURL"), identity + QStringLiteral("/token"));
  defaults.setString(QString::fromLatin1(kCloudBaseURLKey), cloud);
}

// The application's parts for `profile` over `dir`.
inline AppComposition::Options composedParts(const ComposedProfile& profile, const QDir& dir) {
  qputenv("MIVO_PORT", "0");
  // Composed apps run side by side under ctest -j: the local AI bridge takes any free port.
  if (!qEnvironmentVariableIsSet("MIVO_AI_BRIDGE_PORT")) qputenv("MIVO_AI_BRIDGE_PORT", "0");
  qunsetenv("MIVO_BACKEND_MODE");
  AppComposition::Options parts;
  DataComposition::Options& options = parts.data;
  if (profile.keychain)
    options.keychain = std::make_unique<SharedKeychain>(profile.keychain);
  else
    options.keychain = std::make_unique<InMemoryKeychain>();
  options.defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
  UserDefaults& defaults = *options.defaults;
  defaults.setString(QString::fromLatin1(kBackendModeKey), profile.backendMode);
  defaults.setString(QStringLiteral("backend.modeChosen"),
                     profile.chosen ? QStringLiteral("true") : QStringLiteral("false"));
  if (profile.onboarded) defaults.setString(QStringLiteral("hasCompletedOnboarding"), QStringLiteral("true"));
  defaults.setString(QStringLiteral("settings.defaultDestination"), QStringLiteral("saves"));
  defaults.setString(QStringLiteral("selfHost.didShowPairingNudge"), QStringLiteral("true"));
  defaults.setString(QString::fromLatin1(kZuvaduvPathKey), QStringLiteral(MIVO_ZUVADUV_PATH));
  defaults.setString(QString::fromLatin1(PlacesService::tileUrlKey), QString());  // no map tiles
  // The outside services refuse at once: a name lookup on a machine without a network may instead
  // take as long as a lookup's whole timeout, and a library's first load waits for its artwork.
  static const ClosedPort outside;  // one for every composed application of the program
  pointOutsideServicesAt(defaults, QStringLiteral("http://127.0.0.1:%1").arg(outside.port()));
  selfhost::writeBool(defaults, QString::fromLatin1(kEmbeddingsKey), false);
  defaults.setString(QStringLiteral("selfHost.ytdlpPath"), versionOnlyYtdlp(dir));
  if (profile.configure) profile.configure(defaults);
  options.dataFolder = dir.filePath(QStringLiteral("data"));
  parts.selfHost.hostInfo = std::make_unique<FakeHostInfo>();
  parts.selfHost.wifi = std::make_unique<FakeWiFi>();
  parts.selfHost.publisher = std::make_unique<RecordingPublisher>();
  parts.selfHost.applicationDirectory = dir.filePath(QStringLiteral("bin"));
  parts.selfHost.dataDirectory = dir.filePath(QStringLiteral("SelfHost"));
  parts.browserBridge.ports = {0};  // any free port: composed apps run side by side
  if (profile.compose) profile.compose(parts);
  return parts;
}

// The end of a composed application's test: its server stopped, and the work in flight (cache and
// request steps on the pool) ended while its services exist.
inline void endComposed(AppComposition& composition) {
  composition.selfHost().controller().terminateForQuit();
  waitUntil([&composition] { return !composition.bookmarks().isLoading(); }, 10000);
  // Nothing on the pool waits for this thread from here on.
  composition.data().cloudIdentity().close();
  for (int round = 0; round < 5; ++round) {
    composition.data().pool().waitForDone();
    QTest::qWait(50);  // nothing tells the end of a reply still on its way: each round gives it a span
  }
}

// The application composed by the test itself: the window made when the test says (load), the
// server started at once unless the profile says otherwise. For the start as main.cpp runs it, see
// StartedApp.
struct RunningApp {
  QTemporaryDir temporary;
  QDir dir;
  std::unique_ptr<AppComposition> composition;
  DataComposition* app = nullptr;
  ShellComposition* shell = nullptr;
  QQmlApplicationEngine engine;
  QQuickWindow* window = nullptr;

  explicit RunningApp(const ComposedProfile& profile = {})
      : dir(profile.folder.isEmpty() ? temporary.path() : profile.folder) {
    composition = std::make_unique<AppComposition>(composedParts(profile, dir));
    app = &composition->data();
    shell = &composition->shell();
    composition->exposeTo(engine);
    if (profile.startsBackend) composition->startBackend();
  }
  RunningApp(const QString& backendMode, bool chosen, bool onboarded = true)
      : RunningApp(ComposedProfile{backendMode, chosen, onboarded, {}, {}, {}, {}}) {}
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  ~RunningApp() {
    if (!endsAsMainDoes) endComposed(*composition);
  }
  // The end is main.cpp's: the window and the engine go, then the composition, with no turn of
  // the event loop for the work in flight.
  bool endsAsMainDoes = false;

  bool serverRunning() {
    return waitUntil([this] { return composition->selfHost().controller().isRunning(); });
  }

  // As main.cpp: the quit's steps (the server's stop among them) run when the event loop ends.
  void runQuitStepsAtQuit() {
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &shell->lifecycle(),
                     &AppLifecycle::terminate, Qt::SingleShotConnection);
  }

  void load() {
    engine.loadData(QByteArrayLiteral("import Mivo.App\nMain {}\n"));
    shell->lifecycle().finishLaunching();
    if (!engine.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  }

  // Loads the window and waits until it is shown; false when it is not.
  bool show() {
    load();
    return window && QTest::qWaitForWindowExposed(window);
  }
};

// The application started as main.cpp starts it (AppStart): the views compiled while the services
// are made, the window made once they are ready, the launch's steps (the server's start among them)
// after its first frame, the quit's steps when the event loop ends. The profile's startsBackend is
// not read: the launch starts the server.
struct StartedApp {
  QTemporaryDir temporary;
  QDir dir;
  std::unique_ptr<AppStart> start;
  AppComposition* composition = nullptr;

  explicit StartedApp(const ComposedProfile& profile = {})
      : dir(profile.folder.isEmpty() ? temporary.path() : profile.folder) {
    start = std::make_unique<AppStart>(composedParts(profile, dir));
    composition = &start->composition();
  }
  StartedApp(const StartedApp&) = delete;
  StartedApp& operator=(const StartedApp&) = delete;
  ~StartedApp() { endComposed(*composition); }

  QQuickWindow* window() const { return start->window(); }
  // Waits until the window is made and shown; false when it is not.
  bool shown() {
    return waitUntil([this] { return window() != nullptr; }, 15000) && QTest::qWaitForWindowExposed(window());
  }
};

// Runs the application's event loop as main.cpp does, with `action` as its first work, until the
// application quits; false when it did not within `limitMs`.
inline bool runUntilQuit(const std::function<void()>& action, int limitMs) {
  bool timedOut = false;
  QTimer::singleShot(0, QCoreApplication::instance(), action);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, QCoreApplication::instance(), [&timedOut] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  guard.start(limitMs);
  QCoreApplication::exec();
  return !timedOut;
}

inline QQuickItem* findItem(QQuickItem* root, const std::function<bool(QQuickItem*)>& matches) {
  if (matches(root)) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, matches)) return found;
  return nullptr;
}

// The texts the Text items under `root` show (they and their ancestors visible, not
// transparent), `root` among them, in tree order; a control's own text property is not one.
inline QStringList shownTexts(QQuickItem* root) {
  QStringList texts;
  const std::function<void(QQuickItem*)> collect = [&texts, &collect](QQuickItem* item) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    if (item->inherits("QQuickText")) {
      const QString text = item->property("text").toString();
      if (!text.isEmpty()) texts << text;
    }
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  for (QQuickItem* at = root ? root->parentItem() : nullptr; at; at = at->parentItem())
    if (!at->isVisible() || at->opacity() <= 0) return texts;
  if (root) collect(root);
  return texts;
}

// The first item of the window's visual tree named `name`.
inline QQuickItem* named(QQuickWindow* window, const QString& name) {
  return findItem(window->contentItem(), [&name](QQuickItem* item) { return item->objectName() == name; });
}

// The objects of `answer`, at any depth, whose `key` reads `value`.
inline int countObjects(const QVariant& answer, const QString& key, const QString& value) {
  int count = 0;
  if (answer.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = answer.toMap();
    if (map.value(key).toString() == value) ++count;
    for (const QVariant& member : map) count += countObjects(member, key, value);
  } else if (answer.typeId() == QMetaType::QVariantList) {
    for (const QVariant& item : answer.toList()) count += countObjects(item, key, value);
  }
  return count;
}

// The command bar's visible row whose title starts with `prefix`.
inline QQuickItem* rowTitled(QQuickWindow* window, const QString& prefix) {
  return findItem(window->contentItem(), [&](QQuickItem* item) {
    if (!item->objectName().startsWith(QLatin1String("commandBarRow_")) || !item->isVisible()) return false;
    return item->property("row").toMap().value(QStringLiteral("title")).toString().startsWith(prefix);
  });
}

// A click on the middle of the item.
inline void click(QQuickWindow* window, QQuickItem* item) {
  QVERIFY(item);
  QTest::mouseClick(window, Qt::LeftButton, {},
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

// Typed key by key (Latin-1 text).
inline void typeText(QQuickWindow* window, const QString& text) {
  for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Stops a process (the application's own server) for its lifetime: connections stay open, nothing
// answers.
class FrozenServer {
 public:
  // No process (pid 0) is frozen: a signal to pid 0 would stop the test's whole process group.
  explicit FrozenServer(qint64 pid) : pid_(pid > 0 ? static_cast<pid_t>(pid) : 0) {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  ~FrozenServer() { thaw(); }
  FrozenServer(const FrozenServer&) = delete;
  FrozenServer& operator=(const FrozenServer&) = delete;
  void thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// A stand-in for the server program that starts and never says it is ready: the window shows
// what the cache holds and nothing else.
inline QString slowServerIn(const QString& folder) {
  QString path = QDir(folder).filePath(QStringLiteral("slow-server"));
  QFile script(path);
  if (!script.open(QIODevice::WriteOnly)) return {};
  script.write("#!/bin/sh\nexec sleep 60\n");
  script.close();
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

// The window at rest written to <build>/screenshots/<name>.
inline void shoot(QQuickWindow* window, const QString& name) { QVERIFY(saveSettledScreenshot(window, name)); }

inline QQuickItem* findByType(QQuickItem* root, const char* typePrefix) {
  return findItem(root, [&](QQuickItem* item) {
    return QByteArray(item->metaObject()->className()).startsWith(typePrefix);
  });
}

// Depth first through the object children and, for items, the visual children. An item is often
// both a child and a visual child of its parent: each object is looked at once.
inline QObject* findObject(QObject* root, const std::function<bool(QObject*)>& matches) {
  QSet<QObject*> visited;
  std::vector<QObject*> pending{root};
  while (!pending.empty()) {
    QObject* object = pending.back();
    pending.pop_back();
    if (!object || visited.contains(object)) continue;
    visited.insert(object);
    if (matches(object)) return object;
    // Pushed in reverse so that children are looked at in their order, object children first.
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      const QList<QQuickItem*> visual = item->childItems();
      for (auto it = visual.rbegin(); it != visual.rend(); ++it) pending.push_back(*it);
    }
    const QObjectList& children = object->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
  return nullptr;
}

inline QObject* findObject(QObject* root, const QString& name) {
  return findObject(root, [&name](QObject* object) { return object->objectName() == name; });
}

// Whether a popup of the window titled `title` (a confirmation dialog) is open.
inline bool openPopup(QQuickWindow* window, const QString& title) {
  return findObject(window, [&title](QObject* object) {
    return object->inherits("QQuickPopup") && object->property("title").toString() == title &&
           object->property("opened").toBool();
  });
}

// Chooses File ▸ Quit Mivo of the window's menu bar (its shortcut is the platform's, which the
// offscreen platform leaves unbound); false when the menu has no such item.
inline bool chooseQuit(QQuickWindow* window) {
  QObject* item = findObject(window, QStringLiteral("quitAction"));
  auto* action = item ? item->property("action").value<QObject*>() : nullptr;
  return action && QMetaObject::invokeMethod(action, "trigger");
}

// Sends the window to the Collections page and gives its model once the page shows.
inline void openCollectionsOverview(const RunningApp& running, CollectionsOverviewModel*& overview) {
  overview = nullptr;
  running.composition->window().selectFromSidebar(QStringLiteral("collections"));
  QQuickItem* page = nullptr;
  QTRY_VERIFY_WITH_TIMEOUT((page = findByType(running.window->contentItem(), "CollectionsOverviewPage")),
                           15000);
  overview = page->property("overview").value<CollectionsOverviewModel*>();
  QVERIFY(overview);
}

// A first run whose cache is then written with `count` saves, newest first ("kept-<i>"); with
// `varied`, every fifth from the second on is a video and every third is still being processed.
inline void cacheKeptSaves(const ComposedProfile& profile, int count, bool varied,
                           const std::function<QString(int)>& summaryOf = {}) {
  RunningApp first(profile);
  QVERIFY(first.serverRunning());
  const std::optional<QString> account = currentAccountID(first.app->api().context());
  QVERIFY(account);
  const QString& owner = *account;  // NOLINT(bugprone-unchecked-optional-access): QVERIFY returned when empty
  // Written once the run's own load of its (empty) server has ended, so that nothing replaces it.
  first.load();
  QVERIFY(first.window);
  BookmarkService& service = first.composition->bookmarks();
  QTRY_VERIFY_WITH_TIMEOUT(service.list().hasLoaded() && !service.isLoading(), 15000);
  std::vector<Bookmark> saves;
  saves.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Bookmark save;
    save.userId = owner;
    save.type = varied && i % 5 == 1 ? QStringLiteral("youtube") : QStringLiteral("link");
    save.createdAt = 1.7e9 - i;
    save.title = QStringLiteral("Kept save %1").arg(i);
    save.originalUrl = QStringLiteral("https://example.org/kept/%1").arg(i);
    if (varied && i % 3 == 2) save.status = QStringLiteral("processing");
    if (summaryOf) save.summary = save.caption = summaryOf(i);
    save.setStoredID(QStringLiteral("kept-%1").arg(i));
    saves.push_back(std::move(save));
  }
  await(first.app->cache().replaceBookmarks<Bookmark>(std::move(saves), owner));
}

}  // namespace mivo::testing
