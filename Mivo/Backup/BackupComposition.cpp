#include "Backup/BackupComposition.hpp"

#include <QStandardPaths>

#include "Backup/BackupCoordinator.hpp"
#include "Backup/GoogleDriveBackupSink.hpp"
#include "Backup/GoogleDriveConnection.hpp"
#include "Backup/SelfHostBackupAPI.hpp"
#include "Data/DataComposition.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

BackupComposition::BackupComposition(Context context)
    : api_(std::make_unique<SelfHostBackupAPI>(context.data.api(), context.data.keychain(),
                                               context.data.pool())),
      host_(std::move(context.host)) {
  DataComposition& data = context.data;
  // Google Drive: the client id comes from "google-drive.json" in the configuration folder.
  drive_ = std::make_unique<GoogleDriveConnection>(
      QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
          QStringLiteral("/google-drive.json"),
      data.keychain(), data.defaults(), data.pool(), driveNetwork_);
  GoogleDriveConnection& drive = *drive_;
  QNetworkAccessManager& driveNetwork = driveNetwork_;
  coordinator_ = std::make_unique<BackupCoordinator>(BackupCoordinator::Dependencies{
      data.defaults(),
      *api_,
      host_,
      data.pool(),
      {},
      std::move(context.chooseFolder),
      [&drive, &driveNetwork](bool interactive) -> QCoro::Task<std::unique_ptr<BackupSink>> {
        if (interactive) {
          const QString token = co_await drive.accessToken(true);
          Q_UNUSED(token);
        }
        GoogleDriveBackupSink::TokenSource tokens = [&drive] { return drive.accessToken(false); };
        co_return std::make_unique<GoogleDriveBackupSink>(driveNetwork, std::move(tokens),
                                                          GoogleDriveBackupSink::Options{});
      },
      [&drive] { return drive.setupProblem(); }});
}

BackupComposition::~BackupComposition() {
  // The Drive's requests and sign-in under way end first, while the coordinator that waits on them
  // is there to take their stop (nothing recorded); resumed later, they would find it gone.
  endWaitsOf(driveNetwork_);
  drive_->stop();
}

void BackupComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *coordinator_); }

}  // namespace mivo
