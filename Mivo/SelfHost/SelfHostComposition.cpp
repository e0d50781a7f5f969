#include "SelfHost/SelfHostComposition.hpp"

#include "Backup/BackupCoordinator.hpp"
#include "Backup/FunctionBackupHost.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "SelfHost/BrowserKeySettings.hpp"
#include "SelfHost/Migration/LibraryMigrator.hpp"
#include "SelfHost/Migration/MigrationCloudIdentity.hpp"
#include "SelfHost/Migration/MigrationEndpoints.hpp"
#include "SelfHost/Migration/MigrationSheetController.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

namespace {

// The local account while the local server runs, read off the main thread.
QCoro::Task<AccountRead> runningServerAccount(SelfHostServerController& server, V2ProductionAPIClient& api) {
  if (!server.isRunning()) co_return AccountRead{true, std::nullopt};
  co_return co_await api.readAccount();
}

}  // namespace

SelfHostComposition::SelfHostComposition(Context context) : backupHost_(context.backupHost) {
  DataComposition& app = context.data;
  ShellComposition& shell = context.shell;
  services_ = std::make_unique<SelfHostServices>(
      SelfHostServices::Context{app.defaults(), app.secrets(), app.api(), &app.cores(), &context.tools},
      std::move(context.options));
  // In self-host mode the local account owns the library while the local server runs: every
  // "ready" line (a start or a restart) hands the library to the window again.
  AuthService& auth = shell.auth();
  SelfHostServerController& server = services_->controller();
  auth.setSelfHostHooks([&server, &api = app.api()] { return runningServerAccount(server, api); },
                        [&server] { server.applyBackendMode(); });
  QObject::connect(&server, &SelfHostServerController::statusChanged, &auth,
                   &AuthService::selfHostStatusChanged);
  // At quit the server stops before the single-instance lock is released.
  shell.lifecycle().registerStep(TerminationStep::selfHostServer, [&server] { server.terminateForQuit(); });
  auth.selfHostStatusChanged();

  // The backup coordinator is scheduled after every application of the backend mode; a restore
  // stops the local server, waits for its exit, swaps the library and launches it again.
  backupHost_.folder = [&server] { return server.dataDirectory(); };
  backupHost_.stop = [&server] { server.stop(); };
  backupHost_.exited = [&server] { return server.allProcessesExited(); };
  backupHost_.start = [&server] { server.launch(); };
  backupHost_.supervisorWaits = supervisorWaits_.ref();
  QObject::connect(&server, &SelfHostServerController::backendModeApplied, &context.backup,
                   &BackupCoordinator::reschedule);

  browserKey_ = std::make_unique<BrowserKeySettings>(app.secrets(), app.pool());

  // Library migration: the self-host endpoint from the stored server, the cloud through the
  // shell's identity service, the checkpoints in the self-host library folder.
  IdentityService& identity = shell.identity();
  LibraryMigrator::Environment migration;
  migration.selfHostedEndpoint = [&app] {
    return selfHostedMigrationEndpoint(app.defaults(), app.secrets());
  };
  migration.cloudEndpoint = context.migrationCloud.value_or(cloudMigrationEndpoint(app.defaults()));
  migration.cloudSignedIn = [&identity] {
    return identity.isConfigured() && identity.currentUser().has_value();
  };
  migration.cloudToken = [&identity] { return migrationCloudToken(identity); };
  migration.checkpointFolder = [&server] { return server.dataDirectory(); };
  migration.holdServer = [&server](bool held) { server.holdForMigration(held); };
  migrator_ = std::make_unique<LibraryMigrator>(std::move(migration));
  UserDefaults& defaults = app.defaults();
  migrationSheet_ = std::make_unique<MigrationSheetController>(MigrationSheetController::Dependencies{
      *migrator_, auth, identity, [&defaults] { return isSelfHostedBackend(defaults); },
      // The stored address outlives the server: only a running server can take a copy.
      [&app, &server] {
        return server.isRunning() && selfHostedMigrationEndpoint(app.defaults(), app.secrets()).has_value();
      },
      [&shell](QObject* owner) -> QObject* { return shell.newQRSignIn(owner); },
      [&shell](const QString& payload) { return shell.qrImageSource(payload); }});
  QObject::connect(&server, &SelfHostServerController::statusChanged, migrationSheet_.get(),
                   &MigrationSheetController::changed);
}

// The backup coordinator, below this area, may outlive the supervisor: its calls go first.
SelfHostComposition::~SelfHostComposition() {
  supervisorWaits_.end();
  backupHost_.supervisorWaits = {};
  backupHost_.folder = nullptr;
  backupHost_.stop = nullptr;
  backupHost_.exited = nullptr;
  backupHost_.start = nullptr;
}

void SelfHostComposition::exposeTo(QQmlEngine& engine) {
  services_->exposeTo(engine);
  provideToQml(engine, *migrator_);
  provideToQml(engine, *migrationSheet_);
  provideToQml(engine, *browserKey_);
}

}  // namespace mivo
