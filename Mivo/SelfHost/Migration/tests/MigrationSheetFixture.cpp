/*
 * Runs a migration between two local server processes for the sheet's tests. The constructor
 * prepares only the sign-in side; start() launches the servers, builds the migrator and its
 * controller, then fills the cloud server with records. It has to succeed before install() or any
 * setter that emits through the controller, since both pointers are null until then. The setters
 * change flags or the fake identity, which the lambdas given to the migrator and controller read
 * afresh on each call, so nothing is rebuilt between scenarios.
 */
#include "MigrationSheetFixture.hpp"

#include <QTest>

#include "Data/QmlInstance.hpp"

namespace mivo::testing {

namespace {

// Only a bearer endpoint carries the token itself. With the cloud credential that field stays
// empty, and the token comes through the environment's cloudToken callback instead.
MigrationEndpoint endpointOf(const ServerProcess& server, MigrationEndpoint::Credential credential) {
  return MigrationEndpoint{QUrl(server.baseURL()), credential,
                           credential == MigrationEndpoint::Credential::bearer ? kServerToken : QString(),
                           true, server.fingerprint()};
}

}  // namespace

MigrationSheetFixture::MigrationSheetFixture()
    : defaults(std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")))) {
  identity.configured = false;
  auth = std::make_unique<AuthService>(identity, *defaults, AuthService::Hooks{});
  auth->setGoogleClient(&google);
  connect(&identity, &IdentityService::currentUserChanged, this, &MigrationSheetFixture::changed);
  // Both servers are constructed with this same token, so what the fake identity holds matches
  // what the cloud server was given.
  identity.token = kServerToken;
}

MigrationSheetFixture::~MigrationSheetFixture() {
  // Null when start() was never called or a server failed to start, so there is no run to end.
  if (!migrator) return;
  // The wait keeps the event loop turning for up to two seconds, so a cancelled run can wind down
  // while the servers and the network manager, destroyed after this body, still exist.
  migrator->cancel();
  (void)QTest::qWaitFor([this] { return !migrator->isBusy(); }, 2000);
}

bool MigrationSheetFixture::start() {
  // If the cloud server fails, the local one is not tried.
  if (!cloud.start() || !local.start()) return false;
  LibraryMigrator::Environment env;
  env.selfHostedEndpoint = [this]() -> std::optional<MigrationEndpoint> {
    if (!selfHostAvailable) return std::nullopt;
    return endpointOf(local, MigrationEndpoint::Credential::bearer);
  };
  env.cloudEndpoint = endpointOf(cloud, MigrationEndpoint::Credential::cloud);
  env.cloudSignedIn = [this] { return identity.isConfigured() && identity.currentUser().has_value(); };
  env.cloudToken = [this]() -> QCoro::Task<QString> { co_return co_await identity.idToken(false); };
  env.checkpointFolder = [this] { return dir.path(); };
  migrator = std::make_unique<LibraryMigrator>(std::move(env));
  controller = std::make_unique<MigrationSheetController>(MigrationSheetController::Dependencies{
      *migrator, *auth, identity, [this] { return selfHostedMode; }, [this] { return selfHostAvailable; }});

  MigrationHTTPClient::Options options;
  options.network = &network;
  // Seeding uses the bearer credential, so it works before anyone has signed in.
  MigrationHTTPClient seed(endpointOf(cloud, MigrationEndpoint::Credential::bearer), options);
  // 120 is more than the page limit of 100 in localBookmarkCount(), so counting a full copy has to
  // follow a cursor.
  for (int i = 0; i < 120; ++i)
    await(seed.post(QStringLiteral("bookmarks"),
                    QJsonObject{{QStringLiteral("id"), QStringLiteral("b%1").arg(i)},
                                {QStringLiteral("displayTitle"), QStringLiteral("Saved page %1").arg(i)},
                                {QStringLiteral("url"), QStringLiteral("https://example.com/%1").arg(i)}},
                    std::nullopt));
  for (const char* collection : {"notes", "plans"})
    await(seed.post(
        QStringLiteral("collections/%1/records").arg(QLatin1String(collection)),
        QJsonObject{{QStringLiteral("documentId"), QStringLiteral("r-%1").arg(QLatin1String(collection))}},
        std::nullopt));
  await(seed.post(QStringLiteral("custom-collections"),
                  QJsonObject{{QStringLiteral("id"), QStringLiteral("c1")},
                              {QStringLiteral("name"), QStringLiteral("Trips")}},
                  std::nullopt));
  return true;
}

void MigrationSheetFixture::install(QQmlEngine& engine) {
  provideToQml(engine, theme);
  provideToQml(engine, *migrator);
  provideToQml(engine, *controller);
}

void MigrationSheetFixture::setSelfHostAvailable(bool available) {
  // Set before the signal, so a listener that asks again gets the new value.
  selfHostAvailable = available;
  Q_EMIT controller->changed();
}

void MigrationSheetFixture::setSelfHostedMode(bool selfHosted) { selfHostedMode = selfHosted; }

void MigrationSheetFixture::signInElsewhere() {
  // cloudSignedIn needs a configured identity as well as a user, so this comes before the user is
  // set.
  identity.configured = true;
  identity.setUser(QStringLiteral("elsewhere"));
  Q_EMIT controller->changed();
}

void MigrationSheetFixture::signOutEverywhere() {
  identity.signOut();
  Q_EMIT controller->changed();
}

void MigrationSheetFixture::setIdentityConfigurable(bool configurable) {
  identity.configurable = configurable;
}

int MigrationSheetFixture::localBookmarkCount() {
  MigrationHTTPClient::Options options;
  options.network = &network;
  MigrationHTTPClient client(endpointOf(local, MigrationEndpoint::Credential::bearer), options);
  int count = 0;
  std::optional<QString> cursor;
  do {
    MigrationQuery query{{QStringLiteral("limit"), QStringLiteral("100")}};
    if (cursor) query.append({QStringLiteral("cursor"), *cursor});
    // A reply without a data array adds 0 to the count.
    const QJsonObject reply = await(client.get(QStringLiteral("bookmarks"), query));
    count += static_cast<int>(reply.value(QStringLiteral("data")).toArray().size());
    // A missing or null nextCursor becomes an empty string, which the next line turns into "no
    // cursor" to end the loop. With 120 bookmarks in pages of 100, the count goes to 100, then
    // 120.
    cursor = reply.value(QStringLiteral("paging")).toObject().value(QStringLiteral("nextCursor")).toString();
    if (cursor->isEmpty()) cursor.reset();
  } while (cursor);
  return count;
}

}  // namespace mivo::testing
