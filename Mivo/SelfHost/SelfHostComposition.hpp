// SelfHostComposition: the self-host area's services as the composition root builds them: the
// self-host services (launch settings, exposure, supervisor, devices, relay, their view models)
// with the local account's hooks into the sign-in and the supervisor's quit step; the backup
// coordinator's calls into the supervisor and its rescheduling after every application of the
// backend mode (taken back when this goes, a wait for the server's exit ended first); the browser
// key's settings; and the library
// migration between the cloud and the local server, with its sheet. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "Data/OutsideWaits.hpp"
#include "SelfHost/Migration/MigrationHTTPClient.hpp"
#include "SelfHost/SelfHostServices.hpp"

class QQmlEngine;

namespace mivo {

class BackupCoordinator;
class BrowserKeySettings;
class DataComposition;
class FunctionBackupHost;
class LibraryMigrator;
class MigrationSheetController;
class ShellComposition;

class SelfHostComposition {
 public:
  struct Context {
    DataComposition& data;
    ShellComposition& shell;
    const SelfHostToolSearch& tools;
    FunctionBackupHost& backupHost;
    BackupCoordinator& backup;
    SelfHostServices::Options options;
    std::optional<MigrationEndpoint> migrationCloud;  // Mivo Cloud when empty
  };

  explicit SelfHostComposition(Context context);
  ~SelfHostComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  SelfHostServices& services() { return *services_; }
  SelfHostServerController& server() { return services_->controller(); }
  BrowserKeySettings& browserKey() { return *browserKey_; }
  LibraryMigrator& migrator() { return *migrator_; }
  MigrationSheetController& migrationSheet() { return *migrationSheet_; }

 private:
  FunctionBackupHost& backupHost_;
  OutsideWaits supervisorWaits_;  // the backup's waits for the server's exit
  std::unique_ptr<SelfHostServices> services_;
  std::unique_ptr<BrowserKeySettings> browserKey_;
  std::unique_ptr<LibraryMigrator> migrator_;
  std::unique_ptr<MigrationSheetController> migrationSheet_;
};

}  // namespace mivo
