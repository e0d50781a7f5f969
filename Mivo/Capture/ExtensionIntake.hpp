// ExtensionIntake: the browser extension's side of the running application. At launch it
// installs the native-messaging host manifests that let Chromium, Chrome and Firefox start
// mivo-extension-host (the program beside the application's executable) for our extension
// only, then drains the app group's save queues once and every 10 s; each activation drains
// when no drain runs. Saves go through the bookmark service, in batches of 100 against the user's
// own server, one at a time with a 0.5 s pause for a cloud account (unless the options pace them). The
// extension ids come from the settings "extension.chromiumExtensionID" and "extension.firefoxExtensionID",
// our extension's ids when unset. Main thread.
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

#include "Capture/ExtensionPendingStore.hpp"
#include "Capture/ExtensionSyncService.hpp"

class QThreadPool;

namespace mivo {

class AppLifecycle;
class BookmarkWrites;
class UserDefaults;

inline constexpr const char* kChromiumExtensionIDKey = "extension.chromiumExtensionID";
inline constexpr const char* kFirefoxExtensionIDKey = "extension.firefoxExtensionID";

class ExtensionIntake : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::filesystem::path appGroupFolder;  // the app group's folder when empty
    QString hostProgram;                   // mivo-extension-host beside the executable when empty
    QString home;                          // the user's home folder when empty
    ExtensionSyncService::Options sync;
  };

  ExtensionIntake(UserDefaults& defaults, QThreadPool& pool, BookmarkWrites& bookmarks, Options options,
                  QObject* parent = nullptr);
  ~ExtensionIntake() override;

  // The launch step (manifests, one drain, the periodic drain) and the activation step (a drain).
  void registerWith(AppLifecycle& lifecycle);
  // Installs the host manifests off the main thread; results go to the log.
  void installHostManifests();

  ExtensionSyncService& sync() { return *sync_; }

 private:
  UserDefaults& defaults_;
  QThreadPool& pool_;
  Options options_;
  std::shared_ptr<ExtensionPendingStore> store_;
  std::unique_ptr<ExtensionSyncService> sync_;
};

}  // namespace mivo
