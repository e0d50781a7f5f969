/*
 * Connects the browser extension to the running application. The constructor builds the pending
 * store and the sync service that drains it through the bookmark service, and registerWith hooks
 * the manifest installation and the drains into launch and activation. Manifest files are written
 * on the thread pool from values gathered beforehand, so that work shares no state with the
 * object.
 */
#include "Capture/ExtensionIntake.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include "Bookmarks/BookmarkWrites.hpp"
#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/AppLifecycle.hpp"
#include "mivo_safari_extension/host_manifests.hpp"

namespace mivo {

namespace {

namespace ext = mivo_safari_extension;

constexpr int kCloudPauseMs = 500;

std::string setting(UserDefaults& defaults, const char* key, std::string_view fallback) {
  // A blank value counts as unset, and "  abc " is used as "abc".
  const std::optional<QString> value = defaults.string(QString::fromLatin1(key));
  return value && !value->trimmed().isEmpty() ? value->trimmed().toStdString() : std::string(fallback);
}

std::filesystem::path configHome(const QString& home) {
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg))) return xdg.toStdString();
  return std::filesystem::path(home.toStdString()) / ".config";
}

void install(const ext::HostManifestSettings& settings, const QString& home) {
  const auto results =
      ext::install_host_manifests(settings, ext::manifest_locations(home.toStdString(), configHome(home)));
  for (const ext::InstallResult& result : results) {
    const QString browser = QString::fromLatin1(ext::browser_name(result.browser).data());
    const QString file = QString::fromStdString(result.file.string());
    // Unchanged manifests and absent browsers are not logged, so a launch with nothing to install
    // stays quiet.
    switch (result.outcome) {
      case ext::InstallResult::Outcome::written:
        qCInfo(AppLog::shell) << "Installed the extension host manifest for" << browser << "at" << file;
        break;
      case ext::InstallResult::Outcome::refused:
      case ext::InstallResult::Outcome::failed:
        qCWarning(AppLog::shell) << "Could not install the extension host manifest for" << browser << ":"
                                 << QString::fromStdString(result.problem);
        break;
      case ext::InstallResult::Outcome::unchanged:
      case ext::InstallResult::Outcome::no_browser:
        break;
    }
  }
}

// A coroutine of its own, so that the suspended save holds no closure of the service.
QCoro::Task<std::vector<BookmarkCreation>> saveLinks(BookmarkWrites& bookmarks,
                                                     std::vector<NewBookmark> links) {
  co_return co_await bookmarks.createBookmarks(std::move(links));
}

}  // namespace

ExtensionIntake::ExtensionIntake(UserDefaults& defaults, QThreadPool& pool, BookmarkWrites& bookmarks,
                                 Options options, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      pool_(pool),
      options_(std::move(options)),
      store_(std::make_shared<ExtensionPendingStore>(options_.appGroupFolder)) {
  // Pacing given by the caller wins. The default looks up the backend each time it is called, so
  // it is not tied to the one in use at construction.
  if (!options_.sync.pacing) {
    // The user's own server takes the pages at its pace; a cloud account's keep to the pacing of
    // its import.
    options_.sync.pacing = [&defaults] {
      return isSelfHostedBackend(defaults)
                 ? ExtensionSyncService::Pacing{}
                 : ExtensionSyncService::Pacing{1, std::chrono::milliseconds(kCloudPauseMs)};
    };
  }
  // Comes after the pacing is settled, because options_.sync is handed over here. The closure
  // refers to bookmarks, which must outlive the service.
  sync_ = std::make_unique<ExtensionSyncService>(
      store_, pool_,
      [&bookmarks](std::vector<NewBookmark> links) { return saveLinks(bookmarks, std::move(links)); },
      options_.sync);
}

ExtensionIntake::~ExtensionIntake() = default;

void ExtensionIntake::registerWith(AppLifecycle& lifecycle) {
  lifecycle.registerStep(LaunchStep::extensionSaves, [this] {
    installHostManifests();
    // Not held up by the manifests, whose files are written on the pool. Both steps capture this,
    // so the intake must outlive any launch or activation that runs them.
    sync_->drainIfNeeded();
    sync_->startWatching();
  });
  lifecycle.registerStep(ActivationStep::extensionSaves, [this] { sync_->drainIfNeeded(); });
}

void ExtensionIntake::installHostManifests() {
  const QString program = options_.hostProgram.isEmpty() ? QCoreApplication::applicationDirPath() +
                                                               QStringLiteral("/mivo-extension-host")
                                                         : options_.hostProgram;
  // Without the program no manifest is written, so browsers are not pointed at a missing file.
  if (!QFileInfo(program).isExecutable()) {
    qCWarning(AppLog::shell) << "The extension host" << program << "is missing; browsers cannot reach Mivo";
    return;
  }
  // Native messaging on Linux and macOS needs an absolute program path in the manifest. The
  // settings are read here, on the calling thread.
  ext::HostManifestSettings settings{
      QFileInfo(program).absoluteFilePath().toStdString(),
      setting(defaults_, kChromiumExtensionIDKey, ext::kDefaultChromiumExtensionID),
      setting(defaults_, kFirefoxExtensionIDKey, ext::kDefaultFirefoxExtensionID)};
  const QString home = options_.home.isEmpty() ? QDir::homePath() : options_.home;
  // The job owns its settings and home and does not capture this, so it may still run after the
  // intake is gone.
  pool_.start([settings = std::move(settings), home] { install(settings, home); });
}

}  // namespace mivo
