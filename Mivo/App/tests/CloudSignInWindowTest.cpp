// Cloud sign-in in the composed window against a local stub of the identity service and a second
// mivo-zuvaduv standing in for the cloud: the request layer carries the signed-in user's ID
// token (the cloud's picks reach the sidebar), the session survives a restart and ends at
// sign-out, a library migration started from the window is killed with its process mid-way and
// resumes without duplicates, and the sheet's "Run again" copies the notes added to the cloud
// since a finished migration, and after a restart so does the next run. The sign-in page waits for
// Google on itself with Cancel and shows no message of an earlier attempt; the sheet's Google
// sign-in renews a stored session before it opens the browser, and its wait for the browser is
// left with Cancel or Escape.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTest>
#include <condition_variable>
#include <map>
#include <mutex>

#include "ComposedApp.hpp"
#include "Data/NextSignal.hpp"
#include "MainWindow/MainWindowController.hpp"
#include "MainWindow/SidebarModel.hpp"
#include "MainWindow/WindowGate.hpp"
#include "MainWindow/WindowSheets.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationCheckpoint.hpp"
#include "SelfHost/Migration/MigrationDocuments.hpp"
#include "SelfHost/Migration/MigrationEndpoints.hpp"
#include "Shell/AuthService.hpp"
#include "mivo_testing/server_process.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// What the parent hands the process it kills: the profile folder and the two services.
const char* const kChildFolder = "MIVO_TEST_CHILD_FOLDER";
const char* const kChildIdentity = "MIVO_TEST_CHILD_IDENTITY";
const char* const kChildCloud = "MIVO_TEST_CHILD_CLOUD";
const QString kCloudUser = QStringLiteral("cloud-user");

// A keychain kept in a file, so that a restarted process finds what the one before stored.
class FileKeychain : public Keychain {
 public:
  explicit FileKeychain(QString path) : path_(std::move(path)) {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = stored.begin(); it != stored.end(); ++it)
      items_[it.key()] = QByteArray::fromBase64(it.value().toString().toLatin1());
  }
  KeychainRead read(const QString& service, const QString& account, KeychainKind kind) override {
    mivo_base::MutexLock lock(mutex_);
    const auto found = items_.find(key(service, account, kind));
    if (found == items_.end()) return {};
    return KeychainRead{KeychainStatus::success, found->second, 0};
  }
  KeychainStatus remove(const QString& service, const QString& account, KeychainKind kind, int*) override {
    mivo_base::MutexLock lock(mutex_);
    if (items_.erase(key(service, account, kind)) == 0) return KeychainStatus::itemNotFound;
    return save();
  }
  KeychainStatus add(const QString& service, const QString& account, const QByteArray& value,
                     KeychainAccessibility, int*) override {
    mivo_base::MutexLock lock(mutex_);
    if (!items_.try_emplace(key(service, account, KeychainKind::dataProtection), value).second)
      return KeychainStatus::failure;
    return save();
  }
  KeychainStatus addOrUpdate(const QString& service, const QString& account, const QByteArray& value,
                             KeychainAccessibility, int*) override {
    mivo_base::MutexLock lock(mutex_);
    items_[key(service, account, KeychainKind::dataProtection)] = value;
    return save();
  }

 private:
  static QString key(const QString& service, const QString& account, KeychainKind kind) {
    return service + QLatin1Char('\n') + account + (kind == KeychainKind::legacy ? "\nlegacy" : "");
  }
  KeychainStatus save() REQUIRES(mutex_) {
    QJsonObject stored;
    for (const auto& [name, value] : items_) stored.insert(name, QString::fromLatin1(value.toBase64()));
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) return KeychainStatus::failure;
    file.write(QJsonDocument(stored).toJson());
    return file.commit() ? KeychainStatus::success : KeychainStatus::failure;
  }
  QString path_;
  mivo_base::Mutex mutex_;
  std::map<QString, QByteArray> items_ GUARDED_BY(mutex_);
};

// The identity service's REST calls: a custom-token sign-in and every refresh answer the cloud
// user, whose ID token is the token the cloud stand-in accepts.
struct IdentityStub {
  int signIns = 0, refreshes = 0;
  bool refusesRefresh = false;  // a stored session that no longer renews
  FakeHttpServer server{[this](const RecordedRequest& request) {
    const QByteArray answer = QJsonDocument(QJsonObject{{"localId", kCloudUser},
                                                        {"idToken", kServerToken},
                                                        {"refreshToken", "refresh-1"},
                                                        {"expiresIn", "3600"}})
                                  .toJson(QJsonDocument::Compact);
    if (request.target.contains("/token?")) {
      ++refreshes;
      if (refusesRefresh) return ScriptedAnswer{400, R"({"error":{"message":"TOKEN_EXPIRED"}})"};
      return ScriptedAnswer{200, answer};
    }
    if (request.target.contains("accounts:signInWithCustomToken")) {
      ++signIns;
      return ScriptedAnswer{200, answer};
    }
    return ScriptedAnswer{404, R"({"error":{"message":"NOT_FOUND"}})"};
  }};
};

// Google's interactive sign-in in the browser: each run opens the consent page and waits there
// until it is canceled.
class WaitingGoogle : public QObject, public GoogleSignInClient {
  Q_OBJECT
 public:
  QCoro::Task<GoogleSignInResult> signIn(QString) override {
    ++browserOpenings;
    co_await nextSignal(this, &WaitingGoogle::canceled);
    throw PlatformSignInError(QStringLiteral("The sign-in was canceled"), true);
  }
  void cancel() override { Q_EMIT canceled(); }
  int browserOpenings = 0;

 Q_SIGNALS:
  void canceled();
};

// Settings that point the application at the stub and the cloud stand-in.
void useCloud(UserDefaults& defaults, const QString& identity, const QString& cloud) {
  useCloudAt(defaults, identity, cloud);
  defaults.setString(QStringLiteral("identity.googleClientID"), QStringLiteral("google-client"));
}

QJsonArray listAll(MigrationHTTPClient& client, const QString& path) {
  QJsonArray items;
  std::optional<QString> cursor;
  do {
    MigrationQuery query{{"limit", "100"}};
    if (cursor) query.append({"cursor", *cursor});
    const QJsonObject reply = await(client.get(path, query));
    for (const auto& item : pageItems(reply, QStringLiteral("data"))) items.append(item);
    cursor = nextCursor(reply);
  } while (cursor);
  return items;
}

MigrationHTTPClient::Options onNetwork(QNetworkAccessManager& network) {
  MigrationHTTPClient::Options options;
  options.network = &network;
  return options;
}

// A second mivo-zuvaduv over plain HTTP standing in for the cloud, and the client that seeds it.
struct CloudStandIn {
  ServerProcess server{kServerToken};
  QNetworkAccessManager network;
  std::optional<MigrationHTTPClient> client;

  bool start() {
    server.extraArguments << QStringLiteral("--no-tls");
    if (!server.start()) return false;
    client.emplace(
        MigrationEndpoint{
            QUrl(server.baseURL()), MigrationEndpoint::Credential::bearer, kServerToken, false, {}},
        onNetwork(network));
    return true;
  }
  QString baseURL() const { return server.baseURL(); }
  void post(const QString& path, const QJsonObject& body) { await(client->post(path, body, std::nullopt)); }
};

// A proxy in front of the cloud stand-in that, once armed, lets `passing` requests for a later page
// of saves through and holds the next one until released: the migration is then known to be
// mid-way.
class HoldingProxy {
 public:
  explicit HoldingProxy(std::string upstream)
      : upstream_(std::move(upstream)),
        stub_([this](const mivo_testing::StubRequest& r) { return pass(r); }) {}
  ~HoldingProxy() { release(); }
  QString baseURL() const { return QString::fromStdString(stub_.base_url()) + QStringLiteral("/v2"); }
  void arm(int passing) {
    mivo_base::MutexLock lock(mutex_);
    armed_ = true;
    passing_ = passing;
  }
  bool holding() {
    mivo_base::MutexLock lock(mutex_);
    return holding_;
  }
  void release() {
    {
      mivo_base::MutexLock lock(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }

 private:
  mivo_testing::StubReply pass(const mivo_testing::StubRequest& r) {
    if (r.method == "GET" && r.path.rfind("/v2/bookmarks?", 0) == 0 &&
        r.path.find("cursor=") != std::string::npos) {
      mivo_base::MutexLock lock(mutex_);
      if (armed_ && !released_ && passing_-- <= 0) {
        holding_ = true;
        wake_.wait(mutex_, [this]() REQUIRES(mutex_) { return released_; });
        return mivo_testing::StubReply(503, R"({"error":"gone"})");
      }
    }
    std::vector<std::string> headers;
    for (const char* name : {"authorization", "content-type", "idempotency-key"})
      if (const auto found = r.headers.find(name); found != r.headers.end())
        headers.push_back(std::string(name) + ": " + found->second);
    const auto reply = mivo_testing::request(r.method, upstream_ + r.path, headers, r.body);
    return mivo_testing::StubReply(static_cast<int>(reply.status), reply.body);
  }

  std::string upstream_;
  mivo_base::Mutex mutex_;
  mivo_base::CondVar wake_;
  bool armed_ GUARDED_BY(mutex_) = false;
  bool holding_ GUARDED_BY(mutex_) = false;
  bool released_ GUARDED_BY(mutex_) = false;
  int passing_ GUARDED_BY(mutex_) = 0;
  mivo_testing::StubServer stub_;
};

QObject* singleton(RunningApp& app, const char* module, const char* name) {
  return app.engine.singletonInstance<QObject*>(qmlTypeId(module, 1, 0, name));
}

void press(QQuickWindow* window, const char* name) {
  QObject* button = findObject(window->contentItem(), QString::fromLatin1(name));
  QVERIFY2(button && button->property("visible").toBool() && button->property("enabled").toBool(), name);
  QMetaObject::invokeMethod(button, "clicked");
}

QString textOf(QQuickWindow* window, const char* name) {
  QObject* object = findObject(window->contentItem(), QString::fromLatin1(name));
  return object ? object->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

// The sign-in page's error line: empty while it is hidden.
QString choicesError(QQuickWindow* window) {
  QObject* row = findObject(window->contentItem(), QStringLiteral("choicesError"));
  if (!row) return QStringLiteral("<no sign-in page>");
  return row->property("visible").toBool() ? row->property("message").toString() : QString();
}

}  // namespace

class CloudSignInWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void signedInUserReachesTheCloudsPicks() {
    CloudStandIn cloud;
    QVERIFY2(cloud.start(), qPrintable(cloud.server.output()));
    for (const char* title : {"Quiet cafés", "Sunday walks"})
      cloud.post("picks", QJsonObject{{"title", title}, {"emoji", "☕"}});
    IdentityStub identity;
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    profile.backendMode = QStringLiteral("cloud");
    profile.configure = [&](UserDefaults& defaults) {
      useCloud(defaults, identity.server.baseURL(), cloud.baseURL());
    };
    const auto picksRow = [](RunningApp& app) -> std::optional<SidebarRow> {
      for (const SidebarRow& row : app.composition->window().sidebarModel()->rows())
        if (row.title == QLatin1String("Picks")) return row;
      return std::nullopt;
    };
    {
      RunningApp app(profile);
      app.load();
      QVERIFY(app.window);
      IdentityService& service = app.shell->identity();
      QVERIFY(service.isConfigured());
      QVERIFY(!service.currentUser());
      QCOMPARE(await(service.signInWithCustomToken(QStringLiteral("custom"))).uid, kCloudUser);
      // The window's account is the cloud user, and the request layer reads the cloud with
      // their token: the two picks show in the sidebar.
      QTRY_COMPARE_WITH_TIMEOUT(app.shell->auth().activeOwnerID(), std::optional<QString>(kCloudUser), 20000);
      QTRY_VERIFY_WITH_TIMEOUT(picksRow(app) && picksRow(app)->count == 2, 30000);
      QCOMPARE(identity.signIns, 1);
    }
    {
      // A restart keeps the session: its ID token is renewed from the stored refresh token.
      RunningApp app(profile);
      app.load();
      QTRY_COMPARE_WITH_TIMEOUT(app.shell->auth().activeOwnerID(), std::optional<QString>(kCloudUser), 20000);
      QTRY_VERIFY_WITH_TIMEOUT(picksRow(app) && picksRow(app)->count == 2, 30000);
      QTRY_VERIFY_WITH_TIMEOUT(identity.refreshes >= 1, 30000);
      QCOMPARE(identity.signIns, 1);
      // Signed out, the window's account ends and the stored session with it.
      app.shell->identity().signOut();
      QTRY_COMPARE_WITH_TIMEOUT(app.shell->auth().activeOwnerID(), std::nullopt, 20000);
      QTRY_COMPARE(profile.keychain->peek(QStringLiteral("com.ondrel.MivoMac.identity"),
                                          QStringLiteral("refresh-token"), KeychainKind::dataProtection),
                   std::nullopt);
    }
  }

  // "Continue with Google" waits on the sign-in page itself ("Connecting…" with Cancel), never on
  // a blank loading window; Cancel stops the run and leaves the page as it was, with no message.
  void googleSignInWaitsOnTheSignInPageUntilCanceled() {
    IdentityStub identity;
    WaitingGoogle google;
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    profile.chosen = false;
    profile.configure = [&](UserDefaults& defaults) {
      useCloud(defaults, identity.server.baseURL(), identity.server.baseURL());
    };
    RunningApp app(profile);
    app.shell->auth().setGoogleClient(&google);
    app.load();
    QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
    WindowGate& gate = app.composition->window().windowGate();
    QTRY_COMPARE_WITH_TIMEOUT(gate.gate(), WindowGate::Gate::SignIn, 20000);
    QList<WindowGate::Gate> gates;
    QObject watch;  // the watch ends before the locals it writes
    connect(&gate, &WindowGate::changed, &watch, [&] { gates.append(gate.gate()); });
    QTRY_VERIFY(findObject(app.window->contentItem(), QStringLiteral("googleButton")));
    press(app.window, "googleButton");
    QTRY_COMPARE(google.browserOpenings, 1);
    QTRY_COMPARE(textOf(app.window, "googleButton"), QStringLiteral("Connecting…"));
    QObject* cancel = findObject(app.window->contentItem(), QStringLiteral("cancelGoogleSignIn"));
    QVERIFY(cancel && cancel->property("visible").toBool());
    QVERIFY(findByType(app.window->contentItem(), "SignInView"));
    shoot(app.window, QStringLiteral("signin-google-connecting.png"));
    press(app.window, "cancelGoogleSignIn");
    QTRY_COMPARE(textOf(app.window, "googleButton"), QStringLiteral("Continue with Google"));
    QVERIFY(!app.shell->auth().googleSignInInProgress());
    QVERIFY(!cancel->property("visible").toBool());
    QCOMPARE(choicesError(app.window), QString());
    QVERIFY(!app.shell->auth().isAuthenticated());
    QVERIFY2(!gates.contains(WindowGate::Gate::Loading), "the window left the sign-in page while it waited");
    QCOMPARE(gate.gate(), WindowGate::Gate::SignIn);
    // The page takes a new run at once.
    press(app.window, "googleButton");
    QTRY_COMPARE(google.browserOpenings, 2);
    press(app.window, "cancelGoogleSignIn");
    QTRY_COMPARE(textOf(app.window, "googleButton"), QStringLiteral("Continue with Google"));
  }

  // A sign-in page shows no message of an earlier attempt: after a sign-in by another road and a
  // sign-out the page is fresh, while the notice of a session that ended stays on the page.
  void aFreshSignInPageShowsNoEarlierAttemptsMessage() {
    IdentityStub identity;
    WaitingGoogle google;
    ComposedProfile profile;
    profile.backendMode = QStringLiteral("cloud");
    profile.chosen = false;
    profile.configure = [&](UserDefaults& defaults) {
      useCloud(defaults, identity.server.baseURL(), identity.server.baseURL());
    };
    RunningApp app(profile);
    app.shell->auth().setGoogleClient(&google);
    app.load();
    QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
    AuthService& auth = app.shell->auth();
    QTRY_VERIFY_WITH_TIMEOUT(findObject(app.window->contentItem(), QStringLiteral("googleButton")), 20000);
    // The browser gives up: the page says so.
    press(app.window, "googleButton");
    QTRY_COMPARE(google.browserOpenings, 1);
    google.cancel();
    QTRY_COMPARE(choicesError(app.window), QStringLiteral("Sign-in was canceled"));
    // Signed in by another road (the phone's code ends in a custom token), then out.
    QCOMPARE(await(app.shell->identity().signInWithCustomToken(QStringLiteral("custom"))).uid, kCloudUser);
    QTRY_VERIFY_WITH_TIMEOUT(auth.isAuthenticated(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!findByType(app.window->contentItem(), "SignInView"), 20000);
    QVERIFY(auth.signOutFromView());
    QTRY_VERIFY_WITH_TIMEOUT(findByType(app.window->contentItem(), "SignInView"), 20000);
    QTRY_VERIFY(findObject(app.window->contentItem(), QStringLiteral("googleButton")));
    QCOMPARE(choicesError(app.window), QString());
    shoot(app.window, QStringLiteral("signin-after-sign-out.png"));
    // An expired session's notice is no earlier attempt: the page shows it.
    await(app.shell->identity().signInWithCustomToken(QStringLiteral("custom")));
    QTRY_VERIFY_WITH_TIMEOUT(auth.isAuthenticated(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!findByType(app.window->contentItem(), "SignInView"), 20000);
    auth.handleSessionExpired(kCloudUser);
    QTRY_VERIFY_WITH_TIMEOUT(findByType(app.window->contentItem(), "SignInView"), 20000);
    QTRY_COMPARE(choicesError(app.window), QStringLiteral("Your session expired. Please sign in again."));
  }

  // The cloud sheet offers the roads this build has: Google and the phone's code (no Apple); the
  // code's panel shows in the sheet and Cancel leads back to the choices.
  void theCloudSheetOffersGoogleAndThePhonesCode() {
    IdentityStub identity;
    ComposedProfile profile;
    profile.configure = [&](UserDefaults& defaults) {
      useCloud(defaults, identity.server.baseURL(), identity.server.baseURL());
    };
    RunningApp app(profile);
    QVERIFY(app.serverRunning());
    app.load();
    QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
    app.composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
    QTRY_VERIFY(findByType(app.window->contentItem(), "MigrationSheet"));
    QObject* card = findObject(app.window->contentItem(), QStringLiteral("signInCard"));
    QTRY_VERIFY(card && card->property("visible").toBool());
    QVERIFY(!findObject(app.window->contentItem(), QStringLiteral("appleButton")));
    QVERIFY(!textOf(app.window, "googleButton").contains(QLatin1String("Apple")));
    QObject* panel = findObject(app.window->contentItem(), QStringLiteral("qrPanel"));
    QVERIFY(panel && !panel->property("visible").toBool());
    press(app.window, "phoneButton");
    QTRY_VERIFY(panel->property("visible").toBool());
    QVERIFY(
        !findObject(app.window->contentItem(), QStringLiteral("googleButton"))->property("visible").toBool());
    QVERIFY(saveScreenshot(app.window->grabWindow(), QStringLiteral("migration-sheet-phone-code.png")));
    press(app.window, "qrCancel");
    QTRY_VERIFY(!panel->property("visible").toBool());
    QTRY_VERIFY(
        findObject(app.window->contentItem(), QStringLiteral("googleButton"))->property("visible").toBool());
    QVERIFY(card->property("visible").toBool());
  }

  // The cloud sheet's "Continue with Google" with a session the keychain kept (a copy that ended
  // with its process): the session is renewed and the browser stays shut; only a session that no
  // longer renews opens the consent page, and the sheet's wait for it can be left.
  void theSheetsGoogleSignInRenewsAStoredSessionFirst_data() {
    QTest::addColumn<bool>("renews");
    QTest::newRow("renews") << true;
    QTest::newRow("expired") << false;
  }
  void theSheetsGoogleSignInRenewsAStoredSessionFirst() {
    QFETCH(bool, renews);
    IdentityStub identity;
    WaitingGoogle google;
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    profile.configure = [&](UserDefaults& defaults) {
      useCloud(defaults, identity.server.baseURL(), identity.server.baseURL());
    };
    {
      // The earlier run signed in from the sheet and ended before it signed out.
      RunningApp earlier(profile);
      QVERIFY(earlier.shell->identity().configure());
      await(earlier.shell->identity().signInWithCustomToken(QStringLiteral("custom")));
    }
    identity.refusesRefresh = !renews;
    RunningApp app(profile);
    QVERIFY(app.serverRunning());
    app.shell->auth().setGoogleClient(&google);
    app.load();
    QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
    app.composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
    QTRY_VERIFY(findByType(app.window->contentItem(), "MigrationSheet"));
    QObject* card = findObject(app.window->contentItem(), QStringLiteral("signInCard"));
    QTRY_VERIFY(card && card->property("visible").toBool());
    const int refreshesBefore = identity.refreshes;
    press(app.window, "googleButton");
    QTRY_VERIFY(identity.refreshes > refreshesBefore);
    if (renews) {
      QTRY_VERIFY(!card->property("visible").toBool());
      QVERIFY(app.shell->identity().currentUser());
      QCOMPARE(google.browserOpenings, 0);
    } else {
      QTRY_COMPARE(google.browserOpenings, 1);
      // The sheet waits for the browser on its sign-in card. The browser giving up is said there,
      // and the session that did not renew is ended: nobody is signed in.
      QVERIFY(card->property("visible").toBool());
      google.cancel();
      QTRY_COMPARE(textOf(app.window, "signInError"), QStringLiteral("Sign-in was canceled"));
      QVERIFY(!app.shell->identity().currentUser());
      QVERIFY(card->property("visible").toBool());
      // The card's Cancel leaves the wait.
      press(app.window, "googleButton");
      QTRY_COMPARE(google.browserOpenings, 2);
      press(app.window, "signInCancel");
      QTRY_VERIFY(!app.shell->auth().googleSignInInProgress());
      QVERIFY(card->property("visible").toBool());
      QCOMPARE(textOf(app.window, "signInError"), QString());
      // Escape takes the sheet and its wait away.
      press(app.window, "googleButton");
      QTRY_COMPARE(google.browserOpenings, 3);
      QTest::keyClick(app.window, Qt::Key_Escape);
      QTRY_VERIFY(app.composition->window().windowSheets().presentedSheet().isEmpty());
      QTRY_VERIFY(!app.shell->auth().googleSignInInProgress());
      QVERIFY(!app.shell->identity().currentUser());
    }
    QCOMPARE(identity.signIns, 1);
  }

  void unconfiguredCloudKeepsTheMigrationSheetsText() {
    // No API key: the sheet's sign-in says the cloud cannot be reached; nothing else is asked.
    RunningApp app;
    QVERIFY(app.serverRunning());
    app.load();
    QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
    app.composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
    QTRY_VERIFY(findByType(app.window->contentItem(), "MigrationSheet"));
    press(app.window, "googleButton");
    QObject* error = findObject(app.window->contentItem(), QStringLiteral("signInError"));
    QVERIFY(error);
    QTRY_COMPARE(
        error->property("text").toString(),
        QStringLiteral("Mivo could not start Firebase on this computer, so it cannot reach Mivo Cloud."));
    QVERIFY(!app.shell->identity().isConfigured());
    // The line sits below the sheet's heading, inside the sheet.
    auto* line = qobject_cast<QQuickItem*>(error);
    auto* sheet = findByType(app.window->contentItem(), "MigrationSheet");
    const QRectF inSheet = line->mapRectToItem(sheet, QRectF(0, 0, line->width(), line->height()));
    QVERIFY2(inSheet.top() > 60 && inSheet.bottom() <= sheet->height() && inSheet.right() <= sheet->width(),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(inSheet.x())
                            .arg(inSheet.y())
                            .arg(inSheet.width())
                            .arg(inSheet.height())));
    QVERIFY(saveScreenshot(app.window->grabWindow(), QStringLiteral("migration-sheet-unconfigured.png")));

    // With the local server stopped the sheet says so instead of offering a sign-in.
    app.composition->selfHost().controller().stop();
    QTRY_VERIFY_WITH_TIMEOUT(!app.composition->selfHost().controller().isRunning(), 20000);
    QObject* unavailable = findObject(app.window->contentItem(), QStringLiteral("unavailableCard"));
    QVERIFY(unavailable);
    QTRY_VERIFY(unavailable->property("visible").toBool());
    QVERIFY(
        !findObject(app.window->contentItem(), QStringLiteral("signInCard"))->property("visible").toBool());
    QVERIFY(saveScreenshot(app.window->grabWindow(), QStringLiteral("migration-sheet-server-stopped.png")));
  }

  void aMigrationKilledWithItsProcessResumesWithoutDuplicates() {
    CloudStandIn cloud;
    QVERIFY2(cloud.start(), qPrintable(cloud.server.output()));
    for (int i = 0; i < 230; ++i)
      cloud.post("bookmarks", QJsonObject{{"id", QStringLiteral("b%1").arg(i)},
                                          {"displayTitle", QStringLiteral("Save %1").arg(i)},
                                          {"url", QStringLiteral("https://example.com/%1").arg(i)}});
    IdentityStub identity;
    HoldingProxy proxy(cloud.baseURL().chopped(3).toStdString());
    QTemporaryDir folder;

    // The first run, in a process of its own, is killed while it waits for a page of saves.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolder), folder.path());
    env.insert(QString::fromLatin1(kChildIdentity), identity.server.baseURL());
    env.insert(QString::fromLatin1(kChildCloud), proxy.baseURL());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childStartsAMigration")});
    QVERIFY(child.waitForStarted());
    // The child checks what will move, then waits for the proxy to be armed before it starts, so
    // the run cannot pass its later pages first on a slow machine.
    const QString ready = QDir(folder.path()).filePath(QStringLiteral("migration-ready"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready) || child.state() == QProcess::NotRunning, 120000);
    QVERIFY2(child.state() == QProcess::Running, "the first run ended before its migration started");
    // A run walks the saves three times, to count them, for their media and then to copy them:
    // 230 saves are 3 pages a walk, so the held request is the copy's second page, after its
    // first page was copied.
    proxy.arm(4);
    QFile armed(QDir(folder.path()).filePath(QStringLiteral("proxy-armed")));
    QVERIFY(armed.open(QIODevice::WriteOnly));
    armed.close();
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holding(), 60000);
    const QString checkpoints = QDir(folder.path()).filePath(QStringLiteral("SelfHost"));
    const auto copiedSaves = [&checkpoints] {
      const MigrationCheckpoint left = loadCheckpoint(checkpoints, MigrationDirection::cloudToSelfHosted);
      return std::count_if(left.done.begin(), left.done.end(),
                           [](const QString& key) { return key.startsWith(QLatin1String("bookmarks:")); });
    };
    // Killed once its batched checkpoint holds the whole first page (written a moment after the
    // page, so a kill as soon as the run holds could find less).
    QTRY_VERIFY_WITH_TIMEOUT(copiedSaves() >= 100, 60000);
    child.kill();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    proxy.release();

    // The next start resumes from the checkpoint it left.
    ComposedProfile profile;
    profile.folder = folder.path();
    profile.compose = [&folder](AppComposition::Options& parts) {
      parts.data.keychain = std::make_unique<FileKeychain>(QDir(folder.path()).filePath("keychain.json"));
    };
    profile.configure = [&](UserDefaults& defaults) {
      useCloud(defaults, identity.server.baseURL(), proxy.baseURL());
    };
    RunningApp app(profile);
    QVERIFY(app.serverRunning());
    QCOMPARE(copiedSaves(), std::ptrdiff_t{100});
    IdentityService& service = app.shell->identity();
    QVERIFY(service.configure());
    QTRY_VERIFY(service.currentUser());  // restored from the keychain the killed run wrote
    // Run again from the window's sheet.
    app.load();
    QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
    app.composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
    QTRY_VERIFY(findByType(app.window->contentItem(), "MigrationSheet"));
    auto* migrator = qobject_cast<LibraryMigrator*>(singleton(app, "Mivo.SelfHost", "LibraryMigrator"));
    QVERIFY(migrator);
    press(app.window, "primaryButton");  // "Check what will move"
    QTRY_COMPARE_WITH_TIMEOUT(migrator->phaseName(), QStringLiteral("ready"), 60000);
    // The survey says what had moved before the kill.
    QTRY_COMPARE(textOf(app.window, "countText_bookmarks"), QStringLiteral("100/230 · 100 already there"));
    QCOMPARE(textOf(app.window, "statusLine"), QStringLiteral("Ready."));
    press(app.window, "primaryButton");  // "Start"
    QTRY_COMPARE_WITH_TIMEOUT(migrator->phaseName(), QStringLiteral("finished"), 120000);
    QVERIFY(migrator->errors().empty());
    QVERIFY(migrator->everythingArrived());
    // The saves copied before the kill are found there and not sent again; each is counted once.
    QCOMPARE(migrator->progressOf(MigrationFamily::bookmarks).skipped, 100);
    QCOMPARE(migrator->progressOf(MigrationFamily::bookmarks).done, 230);

    const auto local = selfHostedMigrationEndpoint(app.app->defaults(), app.app->secrets());
    QVERIFY(local);
    MigrationHTTPClient localClient(*local, onNetwork(cloud.network));
    const QJsonArray saves = listAll(localClient, QStringLiteral("bookmarks"));
    QSet<QString> ids;
    for (const auto& save : saves) ids.insert(save.toObject().value("id").toString());
    QCOMPARE(saves.size(), 230);
    QCOMPARE(ids.size(), 230);
  }

  // A finished migration, then notes added to the cloud: the sheet's "Run again" copies them, its
  // rows and check count what the destination holds, and the window then quits. After a restart,
  // notes added since are counted as missing and copied.
  void theSheetsRunAgainCopiesNotesAddedToTheCloudSince() {
    CloudStandIn cloud;
    QVERIFY2(cloud.start(), qPrintable(cloud.server.output()));
    const auto addNotes = [&cloud](int from, int count) {
      for (int i = from; i < from + count; ++i)
        cloud.post(QStringLiteral("collections/notes/records"),
                   QJsonObject{{"documentId", QStringLiteral("note-%1").arg(i)},
                               {"title", QStringLiteral("Note %1").arg(i)}});
    };
    addNotes(0, 9);
    IdentityStub identity;
    QTemporaryDir folder;
    ComposedProfile profile = keptProfile(folder);
    profile.configure = [&](UserDefaults& defaults) {
      useCloud(defaults, identity.server.baseURL(), cloud.baseURL());
    };
    auto app = std::make_unique<RunningApp>(profile);
    QVERIFY(app->serverRunning());
    app->runQuitStepsAtQuit();
    QVERIFY(app->show());
    IdentityService& service = app->shell->identity();
    QVERIFY(service.configure());
    await(service.signInWithCustomToken(QStringLiteral("custom")));
    app->composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
    QQuickItem* sheet = nullptr;
    QTRY_VERIFY((sheet = findByType(app->window->contentItem(), "MigrationSheet")));
    auto* migrator = qobject_cast<LibraryMigrator*>(singleton(*app, "Mivo.SelfHost", "LibraryMigrator"));
    QVERIFY(migrator);
    QTRY_COMPARE(textOf(app->window, "primaryButton"), QStringLiteral("Check what will move"));
    press(app->window, "primaryButton");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(app->window, "primaryButton"), QStringLiteral("Start"), 60000);
    QCOMPARE(textOf(app->window, "statusLine"), QStringLiteral("Nothing has moved yet."));
    press(app->window, "primaryButton");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(app->window, "primaryButton"), QStringLiteral("Run again"), 120000);
    QCOMPARE(textOf(app->window, "checkHeading"), QStringLiteral("Everything arrived."));

    addNotes(9, 250);
    press(app->window, "primaryButton");  // "Run again"
    QCOMPARE(migrator->phaseName(), QStringLiteral("running"));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(app->window, "primaryButton"), QStringLiteral("Run again"), 120000);
    QCOMPARE(textOf(app->window, "statusLine"), QStringLiteral("Done."));
    QCOMPARE(textOf(app->window, "checkHeading"), QStringLiteral("Everything arrived."));
    QTRY_COMPARE(textOf(app->window, "countText_records"), QStringLiteral("259/259 · 9 already there"));
    const QStringList shown = shownTexts(sheet);
    QVERIFY2(shown.contains(QStringLiteral("Notes, picks, plans & canvases: copied 259 of 259")),
             qPrintable(shown.join(u'|')));
    QVERIFY(
        !shown.contains(QStringLiteral("Run again to copy what is still missing — nothing is duplicated.")));
    const auto local = selfHostedMigrationEndpoint(app->app->defaults(), app->app->secrets());
    QVERIFY(local);
    MigrationHTTPClient localClient(*local, onNetwork(cloud.network));
    QCOMPARE(listAll(localClient, QStringLiteral("collections/notes/records")).size(), 259);
    shoot(app->window, QStringLiteral("migration-sheet-run-again.png"));

    QQuickWindow* window = app->window;
    QVERIFY(runUntilQuit([window] { QVERIFY(chooseQuit(window)); }, 30000));

    // After a restart the sheet counts what is there and copies what the cloud added meanwhile.
    app.reset();
    addNotes(259, 50);
    app = std::make_unique<RunningApp>(profile);
    QVERIFY(app->serverRunning());
    QVERIFY(app->show());
    QVERIFY(app->shell->identity().configure());
    QTRY_VERIFY(app->shell->identity().currentUser());
    app->composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
    QTRY_VERIFY(findByType(app->window->contentItem(), "MigrationSheet"));
    QTRY_COMPARE(textOf(app->window, "primaryButton"), QStringLiteral("Check what will move"));
    press(app->window, "primaryButton");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(app->window, "primaryButton"), QStringLiteral("Start"), 60000);
    QCOMPARE(textOf(app->window, "countText_records"), QStringLiteral("259/309 · 259 already there"));
    press(app->window, "primaryButton");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(app->window, "primaryButton"), QStringLiteral("Run again"), 120000);
    QCOMPARE(textOf(app->window, "checkHeading"), QStringLiteral("Everything arrived."));
    QTRY_COMPARE(textOf(app->window, "countText_records"), QStringLiteral("309/309 · 259 already there"));
    const auto restarted = selfHostedMigrationEndpoint(app->app->defaults(), app->app->secrets());
    QVERIFY(restarted);
    MigrationHTTPClient restartedClient(*restarted, onNetwork(cloud.network));
    QCOMPARE(listAll(restartedClient, QStringLiteral("collections/notes/records")).size(), 309);
  }

  // Run only by aMigrationKilledWithItsProcessResumesWithoutDuplicates, in a process it kills.
  void childStartsAMigration() {
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty()) QSKIP("the process that a test kills");
    ComposedProfile profile;
    profile.folder = folder;
    profile.compose = [&folder](AppComposition::Options& parts) {
      parts.data.keychain = std::make_unique<FileKeychain>(QDir(folder).filePath("keychain.json"));
    };
    profile.configure = [](UserDefaults& defaults) {
      useCloud(defaults, qEnvironmentVariable(kChildIdentity), qEnvironmentVariable(kChildCloud));
    };
    RunningApp app(profile);
    QVERIFY(app.serverRunning());
    app.load();
    QVERIFY(app.window && QTest::qWaitForWindowExposed(app.window));
    IdentityService& service = app.shell->identity();
    QVERIFY(service.configure());
    await(service.signInWithCustomToken(QStringLiteral("custom")));
    app.composition->window().windowSheets().presentSheet(QStringLiteral("moveLibrary"));
    QTRY_VERIFY(findByType(app.window->contentItem(), "MigrationSheet"));
    auto* migrator = qobject_cast<LibraryMigrator*>(singleton(app, "Mivo.SelfHost", "LibraryMigrator"));
    QVERIFY(migrator);
    press(app.window, "primaryButton");  // "Check what will move"
    QTRY_COMPARE_WITH_TIMEOUT(migrator->phaseName(), QStringLiteral("ready"), 60000);
    QFile marker(QDir(folder).filePath(QStringLiteral("migration-ready")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(folder).filePath(QStringLiteral("proxy-armed"))), 120000);
    press(app.window, "primaryButton");  // "Start"
    // Killed while it runs.
    QTRY_VERIFY_WITH_TIMEOUT(!migrator->isBusy(), 300000);
    QFAIL("the migration was not killed");
  }
};

QTEST_MAIN(CloudSignInWindowTest)
#include "CloudSignInWindowTest.moc"
#include "mivo_base/mutex.hpp"
