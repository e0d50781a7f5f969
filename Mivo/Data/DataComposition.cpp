#include "Data/DataComposition.hpp"
#include "Data/CountText.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>

#include "Data/DataQml.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Data/WindowNavigation.hpp"
#include "Platform/QtKeychainStore.hpp"
#include "Platform/SelfHostTools.hpp"

namespace mivo {

DataComposition::DataComposition(Options options, QObject* parent)
    : QObject(parent),
      keychain_(options.keychain ? std::move(options.keychain) : std::make_unique<QtKeychainStore>()),
      defaults_(options.defaults ? std::move(options.defaults) : std::make_unique<UserDefaults>()),
      identity_(std::make_unique<SwitchableCloudIdentity>()) {
  QString folder = options.dataFolder;
  if (folder.isEmpty()) {
    folder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                 .filePath(QStringLiteral("Mivo"));
  }
  dataFolder_ = folder;
  sizeForWaitingWork(pool_);
  const QString version = QCoreApplication::applicationVersion();
  secrets_ = std::make_unique<SelfHostSecretStore>(*keychain_, *defaults_);
  const BackendContext context{*defaults_, *secrets_, *identity_};
  cores_ = std::make_unique<CoreClientFactory>(context, folder, version);
  api_ = std::make_unique<V2ProductionAPIClient>(context, *cores_, pool_, version);
  dynamic_ = std::make_unique<V2DynamicAPI>(*api_);
  cache_ = std::make_unique<BookmarkSQLiteStore>(*cores_, pool_);
  refused_ = std::make_unique<CoreRefusedMutations>(*cores_);
  refusedModel_ = std::make_unique<RefusedMutationsModel>(*refused_, pool_,
                                                          [context] { return currentAccountID(context); });
  // A drain that drops refused mutations refreshes the list the application shows.
  connect(api_.get(), &V2ProductionAPIClient::mutationsRefused, refusedModel_.get(),
          [model = refusedModel_.get()] { model->refresh(); });
  toasts_ = std::make_unique<ToastManager>();
  creates_ = std::make_unique<PendingCreates>(*api_, *toasts_);
  navigation_ = std::make_unique<WindowNavigation>();
  images_ = std::make_unique<MivoImageLoader>(*defaults_, pool_);
  mediaURLs_ = std::make_unique<V2MediaReadURLResolver>(*api_, *cache_);
  tools_ = std::make_unique<SelfHostToolSearch>(*defaults_, SelfHostToolFolders::defaults());
  // Queued changes the server refused for good are told to the user instead of only being logged;
  // those sent again over the server's record are not lost, so not told.
  connect(api_.get(), &V2ProductionAPIClient::mutationsRefused, toasts_.get(),
          [toasts = toasts_.get()](quint32 count, quint32 takenOver) {
            if (takenOver >= count) return;
            toasts->show(ToastStyle::error,
                         QString::fromLatin1(kChangesRefused).arg(countText(count - takenOver)), 6);
          });
}

void DataComposition::exposeTo(QQmlEngine& engine) {
  installDataQml(engine, *images_, *mediaURLs_);
  provideToQml(engine, *navigation_);
}

DataComposition::~DataComposition() {
  keychain_->close();
  identity_->close();
  tools_->stopProbes();
  pool_.waitForDone();
}

void DataComposition::sizeForWaitingWork(QThreadPool& pool) {
  pool.setMaxThreadCount(std::max(QThread::idealThreadCount(), kLeastPoolThreads));
}

bool DataComposition::finishOutstandingWork(int timeoutMs) {
  // Nothing on the pool waits on a server or a tool's probe any longer.
  api_->cutOff();
  keychain_->close();
  identity_->close();
  tools_->stopProbes();
  if (!pool_.waitForDone(timeoutMs)) return false;
  // The coroutines that awaited the pool resume with what it did: no turn of the event loop follows.
  endWaitsOf(pool_);
  return true;
}

}  // namespace mivo
