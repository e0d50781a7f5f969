// DataComposition: the data area's services, built first by the composition root
// (App/AppComposition) and handed to the areas that need them (no other global state): settings,
// keychain, self-host secrets, core clients, the request client and its dynamic API, the local
// cache, refused mutations (told to the user as a toast), the thread pool, and what every area of
// the window shares: the toasts, the creates of the user's actions (PendingCreates), the window's
// navigation state, image loading, the media links and the one search for the media tools
// (yt-dlp, ffmpeg, whisper). Lives on the main thread.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <memory>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/CloudIdentity.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/PendingCreates.hpp"
#include "Data/PendingSaves.hpp"
#include "Data/RefusedMutations.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Platform/Keychain.hpp"
#include "Platform/UserDefaults.hpp"

class QQmlEngine;

namespace mivo {

class MivoImageLoader;
class SelfHostToolSearch;
class ToastManager;
class V2MediaReadURLResolver;
class WindowNavigation;

class DataComposition : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::unique_ptr<Keychain> keychain;      // the platform keychain when null
    std::unique_ptr<UserDefaults> defaults;  // the application's settings when null
    QString dataFolder;                      // the application's data folder when empty
  };
  explicit DataComposition(Options options = {}, QObject* parent = nullptr);
  ~DataComposition() override;

  UserDefaults& defaults() { return *defaults_; }
  // The application's data folder (the core's files, the application's own small records).
  const QString& dataFolder() const { return dataFolder_; }
  Keychain& keychain() { return *keychain_; }
  SelfHostSecretStore& secrets() { return *secrets_; }
  CoreClientFactory& cores() { return *cores_; }
  V2ProductionAPIClient& api() { return *api_; }
  V2DynamicAPI& dynamicAPI() { return *dynamic_; }
  BookmarkSQLiteStore& cache() { return *cache_; }
  RefusedMutationsModel& refusedMutations() { return *refusedModel_; }
  QThreadPool& pool() { return pool_; }
  // The user's writes in flight, which the quit waits for.
  PendingSaves& pendingSaves() { return pendingSaves_; }
  // The cloud identity the request layer asks for the signed-in user and their ID token; the
  // shell installs its identity service here.
  SwitchableCloudIdentity& cloudIdentity() { return *identity_; }
  ToastManager& toasts() { return *toasts_; }
  // Every create of a user's action goes through it: one key, made once, the wait told.
  PendingCreates& creates() { return *creates_; }
  WindowNavigation& navigation() { return *navigation_; }
  MivoImageLoader& images() { return *images_; }
  V2MediaReadURLResolver& mediaURLs() { return *mediaURLs_; }
  // The one search for the media tools that the server, the enrichment, the ingestion and the
  // toolchain status all ask.
  SelfHostToolSearch& tools() { return *tools_; }

  // Hands the engine the instances behind this area's QML singletons (image loading, media
  // links, the window's navigation state).
  void exposeTo(QQmlEngine& engine);

  // At quit: cuts the requests under way (the request layer's `cutOff`), closes the keychain and the
  // cloud identity (their waiting calls fail at once), ends the tool probes and waits up to
  // `timeoutMs` for the pool's work, then resumes every coroutine that awaited it with its outcome. False
  // when work was still running then; the caller should end the process without destroying the services
  // that work uses.
  bool finishOutstandingWork(int timeoutMs);

  // The shared pool holds at least this many threads, whatever the number of cores.
  static constexpr int kLeastPoolThreads = 8;
  // Sizes a pool for the application's background work, which mostly waits (the keychain, which
  // may wait for the user, the disk, D-Bus, a server's answer): at least kLeastPoolThreads threads,
  // so two waiting calls on a two-core machine do not hold every other piece of background work.
  static void sizeForWaitingWork(QThreadPool& pool);

 private:
  QString dataFolder_;
  QThreadPool pool_;
  PendingSaves pendingSaves_;
  std::unique_ptr<Keychain> keychain_;
  std::unique_ptr<UserDefaults> defaults_;
  std::unique_ptr<SwitchableCloudIdentity> identity_;
  std::unique_ptr<SelfHostSecretStore> secrets_;
  std::unique_ptr<CoreClientFactory> cores_;
  std::unique_ptr<V2ProductionAPIClient> api_;
  std::unique_ptr<V2DynamicAPI> dynamic_;
  std::unique_ptr<BookmarkSQLiteStore> cache_;
  std::unique_ptr<CoreRefusedMutations> refused_;
  std::unique_ptr<RefusedMutationsModel> refusedModel_;
  std::unique_ptr<ToastManager> toasts_;
  std::unique_ptr<PendingCreates> creates_;
  std::unique_ptr<WindowNavigation> navigation_;
  std::unique_ptr<MivoImageLoader> images_;
  std::unique_ptr<V2MediaReadURLResolver> mediaURLs_;
  std::unique_ptr<SelfHostToolSearch> tools_;
};

}  // namespace mivo
