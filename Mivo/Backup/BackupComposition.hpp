// BackupComposition: the backup area's services as the composition root builds them: the
// server's backup routes, the supervisor's calls the coordinator makes (given by the root, which
// knows the supervisor), the Google Drive connection and the coordinator over them. Main thread.
#pragma once

#include <QNetworkAccessManager>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Backup/FunctionBackupHost.hpp"

class QQmlEngine;

namespace mivo {

class BackupCoordinator;
class DataComposition;
class GoogleDriveConnection;
class SelfHostBackupAPI;

class BackupComposition {
 public:
  struct Context {
    DataComposition& data;
    FunctionBackupHost host;
    std::function<std::optional<QString>()> chooseFolder;  // the folder picker; none when cancelled
  };

  explicit BackupComposition(Context context);
  ~BackupComposition();

  // Hands the engine the instances behind this area's QML singletons.
  void exposeTo(QQmlEngine& engine);

  BackupCoordinator& coordinator() { return *coordinator_; }
  // The supervisor's calls the coordinator makes, which the self-host area fills in.
  FunctionBackupHost& host() { return host_; }

 private:
  std::unique_ptr<SelfHostBackupAPI> api_;
  FunctionBackupHost host_;
  QNetworkAccessManager driveNetwork_;
  std::unique_ptr<GoogleDriveConnection> drive_;
  std::unique_ptr<BackupCoordinator> coordinator_;
};

}  // namespace mivo
