/*
 * Installs, checks, selects and removes offline model variants, with one worker thread running the
 * work. Requests that return a future are queued to that thread through onManager, which ties a
 * coroutine to a QFuture; digests leave it for the thread pool. A download claims the manager,
 * loads the manifest, fills a staging folder, verifies it and renames it into place, while a check
 * compares an installed folder with its own manifest. mutex_ guards the state that snapshot()
 * hands to other threads, and a generation counter voids checks that a selection, removal or
 * install has overtaken.
 */
#include "LocalAI/Models/OfflineModelManager.hpp"

#include <qcoro/qcorofuture.h>
#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "Data/AppLog.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Data/ThreadCryptoState.hpp"
#include "LocalAI/Models/HttpModelFileDownloader.hpp"
#include "LocalAI/Models/ModelFileChecks.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

using Error = OfflineModelManagerError;

// Runs the task to its end and passes the outcome to the promise. finish() follows on both paths,
// so a failed run also completes its future, with the exception stored in it. The shared promise
// lives in this coroutine's frame until then.
QCoro::Task<void> finishPromise(QCoro::Task<void> task, std::shared_ptr<QPromise<void>> promise) {
  try {
    co_await std::move(task);
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

// Blocking file work runs on the thread pool; its value or its exception comes back here.
// (Named futures and plain functions: no temporaries live across these suspension points.)
struct DigestOutcome {
  // Filled by digestOffManager only.
  QString digest;
  // Filled by existingFileOffManager only.
  bool matches = false;
  // Carries an exception across the thread change as a plain value; the awaiting side rethrows it
  // before it reads the other fields.
  std::exception_ptr error;
};

// Hashes the file on a pool thread and resumes on the awaiting thread. The pool task holds its own
// share of the stop flag, so the flag outlives whoever set it, and sha256HexOfFile polls it
// between chunks. A null `stop` means the digest cannot be interrupted.
QCoro::Task<QString> digestOffManager(QString path, std::shared_ptr<std::atomic<bool>> stop) {
  QFuture<DigestOutcome> future = QtConcurrent::run([path, stop] {
    releaseCryptoStateWhenThreadEnds();  // the digest is OpenSSL's
    DigestOutcome outcome;
    try {
      outcome.digest = model_files::sha256HexOfFile(path, stop ? stop.get() : nullptr);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  const DigestOutcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return outcome.digest;
}

// Same pattern as digestOffManager, but without a stop flag: once begun, this check runs to its
// end. As existingFileMatches deletes a file that differs, false also means that the path is free
// for a new transfer.
QCoro::Task<bool> existingFileOffManager(OfflineModelManifest::FileEntry entry, QString path) {
  QFuture<DigestOutcome> future = QtConcurrent::run([entry, path] {
    releaseCryptoStateWhenThreadEnds();
    DigestOutcome outcome;
    try {
      outcome.matches = model_files::existingFileMatches(entry.byteSize, entry.sha256, path);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  const DigestOutcome outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  co_return outcome.matches;
}

// Doubles the wait with each failed attempt: attempt 1 gives 1 s, attempt 2 gives 2 s, attempt 4
// gives 8 s. The clamp holds the exponent within 0 to 12, so from attempt 13 on the wait stays at
// 4096 s and the shift cannot overflow.
std::chrono::milliseconds defaultRetryDelay(int attempt) {
  const int exponent = std::clamp(attempt - 1, 0, 12);
  return std::chrono::seconds(1LL << exponent);
}

// Throws rather than returning a made-up number, so a download does not start on a guess about
// free space.
qint64 defaultAvailableCapacity(const QString& folder) {
  const QStorageInfo storage(folder);
  if (!storage.isValid())
    throw OfflineModelFailure(QStringLiteral("The free space of the model folder is unknown."));
  return storage.bytesAvailable();
}

QByteArray readFileOrThrow(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!file.exists()) throw OfflineModelFailure(model_files::missingFileText(QFileInfo(path).fileName()));
    throw OfflineModelFailure(QStringLiteral("The file “%1” couldn’t be read: %2")
                                  .arg(QFileInfo(path).fileName(), file.errorString()));
  }
  return file.readAll();
}

// Rethrows the stored exception only to learn its type. `error` must not be null, as rethrowing an
// empty exception_ptr is undefined; callers test it first.
bool isCancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const OfflineModelCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Shared by the code that creates, finds and deletes staging folders, so they agree on the name.
// The leading dot hides the folder on Unix, which is why the listings that look for it ask for
// QDir::Hidden.
QString stagingPrefix(ModelVariant variant) {
  return u'.' + model_variant::rawValue(variant) + QStringLiteral(".staging-");
}

}  // namespace

// What a download has to hand back to downloadOnManager even when it throws.
struct OfflineModelManager::RunState {
  // Set while a staging folder exists that a failure must delete; emptied once the folder has been
  // renamed into place.
  std::optional<QString> staging;
};

// Fills each option left empty with its default and starts the worker thread. The legacy folder
// move happens only when no root directory is given, and then on the calling thread, before the
// worker runs. A maximumAttempts below 2, negative values included, means a single attempt.
OfflineModelManager::OfflineModelManager(UserDefaults& defaults, Options options, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      root_(options.rootDirectory.isEmpty() ? defaultRootDirectory() : options.rootDirectory),
      injectedManifestURL_(std::move(options.injectedManifestURL)),
      builtInManifestURL_(std::move(options.builtInManifestURL)),
      downloader_(options.downloader ? std::move(options.downloader)
                                     : std::make_unique<HttpModelFileDownloader>()),
      manifestLoader_(options.manifestLoader ? std::move(options.manifestLoader)
                                             : std::make_unique<HttpManifestLoader>()),
      maximumAttempts_(options.maximumAttempts < 2 ? 1 : options.maximumAttempts),
      retryDelay_(options.retryDelay ? std::move(options.retryDelay) : defaultRetryDelay),
      availableCapacity_(options.availableCapacity ? std::move(options.availableCapacity)
                                                   : defaultAvailableCapacity),
      alwaysDigestBelow_(options.alwaysDigestBelow),
      thread_(std::make_unique<QThread>()),
      worker_(std::make_unique<QObject>()) {
  // Lets the snapshot type travel through queued signal connections, which copy their arguments.
  qRegisterMetaType<OfflineModelSnapshot>();
  thread_->setObjectName(QStringLiteral("OfflineModelManager"));
  // Functions invoked on worker_ now run on thread_; every queued call of this class relies on it.
  worker_->moveToThread(thread_.get());
  releaseCryptoStateWhenThreadEnds(*thread_);
  thread_->start(QThread::LowPriority);
}

// Must not run on the worker thread: a blocking queued call to the caller's own thread would
// deadlock. The first call returns once the stop signals are set, and the second lets the
// interrupted coroutines finish before the thread quits.
OfflineModelManager::~OfflineModelManager() {
  // Stop what runs so its coroutines end, then let the thread go.
  QMetaObject::invokeMethod(
      worker_.get(),
      [this] {
        cancelRequested_ = true;
        if (runStop_) runStop_->store(true);
        invalidateRefresh();
        downloader_->cancel();
        endBackOffs();
      },
      Qt::BlockingQueuedConnection);
  QMetaObject::invokeMethod(
      worker_.get(),
      [this] {
        // A manifest read under way ends here, as the answer may be long in coming.
        manifestLoader_->cancel();
        QDeadlineTimer deadline(5000);
        // The coroutines resume through events of this very thread, so the loop has to process
        // them while it waits. The deadline keeps a stuck transfer from holding up the destructor
        // for more than about five seconds here.
        while ((downloadClaimed_ || refreshInFlight_) && !deadline.hasExpired()) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        // Destroyed on the worker thread, where their network objects may have been created, and
        // before its event loop ends.
        downloader_.reset();
        manifestLoader_.reset();
        worker_->thread()->quit();
      },
      Qt::QueuedConnection);
  thread_->wait();
}

// With a data location of /data the root is /data/Mivo/OfflineModels, and an older
// /data/OfflineModels is moved into it first. Without a writable data location the temporary
// folder takes its place.
QString OfflineModelManager::defaultRootDirectory() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::tempPath();
  QString root = base + QStringLiteral("/Mivo/OfflineModels");
  model_files::migrateLegacyModelFolder(base + QStringLiteral("/OfflineModels"), root);
  return root;
}

// Queues `body` to the worker thread and returns a future for the coroutine it starts. `body`
// itself is destroyed after the queued call, while the coroutine may still be suspended. It must
// therefore be a plain function that returns a task, with what the coroutine needs passed as
// arguments, and not a coroutine reading its own captures.
template <class Body>
QFuture<void> OfflineModelManager::onManager(Body body) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  QMetaObject::invokeMethod(
      worker_.get(), [promise, body = std::move(body)]() mutable { finishPromise(body(), promise); },
      Qt::QueuedConnection);
  return future;
}

// ---- settings and snapshots ----

QString OfflineModelManager::variantDirectory(ModelVariant variant) const {
  return QDir(root_).filePath(model_variant::rawValue(variant));
}

// The key stores the manifest version whose files last passed a full digest check. While it equals
// the installed version, refreshState can leave the large files undigested.
QString OfflineModelManager::verifiedVersionKey(ModelVariant variant) const {
  return QString::fromLatin1(kVerifiedVersionKeyPrefix) + model_variant::rawValue(variant);
}

bool OfflineModelManager::wiFiOnly() const {
  return selfhost::readBool(defaults_, QString::fromLatin1(kWiFiOnlyKey)).value_or(true);
}

// A variant counts as installed when its folder holds manifest.json; neither the manifest nor the
// files are read here. This works because the manifest is the last file put into such a folder, by
// a download as well as by migrateLegacyLayout.
QSet<ModelVariant> OfflineModelManager::installedModels() const {
  QSet<ModelVariant> installed;
  for (ModelVariant variant : model_variant::kAll) {
    if (QFileInfo(QDir(variantDirectory(variant)).filePath(QStringLiteral("manifest.json"))).isFile()) {
      installed.insert(variant);
    }
  }
  return installed;
}

// The stored choice wins, even when that variant is not installed. A missing or unknown value
// falls back to the first installed variant in the order below: with the 8-bit and 4-bit ones on
// disk, the 8-bit one is chosen. With nothing installed the answer is compact4Bit.
ModelVariant OfflineModelManager::selectedModel() const {
  if (const auto stored = defaults_.string(QString::fromLatin1(kSelectedModelKey))) {
    if (const auto variant = model_variant::fromRawValue(*stored)) return *variant;
  }
  const QSet<ModelVariant> installed = installedModels();
  for (ModelVariant variant : {ModelVariant::full16Bit, ModelVariant::quality8Bit, ModelVariant::balanced6Bit,
                               ModelVariant::compact4Bit}) {
    if (installed.contains(variant)) return variant;
  }
  return ModelVariant::compact4Bit;
}

// Picks the address in a fixed order: the injected one, the selected variant's own entry, the
// legacy entry, the built-in one. The first that is present ends the search, even if it later
// fails validation. Reading it changes with the selected variant unless an address is injected.
QString OfflineModelManager::manifestURLString() const {
  if (injectedManifestURL_) return injectedManifestURL_->toString();
  const ModelVariant selected = selectedModel();
  const QString selectedRaw = model_variant::rawValue(selected);
  if (const auto own = defaults_.string(QString::fromLatin1(kManifestURLKeyPrefix) + selectedRaw)) {
    return own->trimmed();
  }
  // The legacy and built-in addresses are shared by all variants, so another variant's name inside
  // the text is replaced by the selected one. The replacement covers the whole text, not just the
  // last path segment.
  const auto forSelected = [&](QString text) {
    text = text.trimmed();
    for (ModelVariant variant : model_variant::kAll) {
      if (variant != selected) text.replace(model_variant::rawValue(variant), selectedRaw);
    }
    return text;
  };
  if (const auto legacy = defaults_.string(QString::fromLatin1(kLegacyManifestURLKey)))
    return forSelected(*legacy);
  if (!builtInManifestURL_.isEmpty()) return forSelected(builtInManifestURL_);
  return {};
}

// Returns the parsed address, or nothing unless it is a strict https URL with a real host and no
// user name or password. The reserved .invalid names are refused as well, so a placeholder host
// counts as no address. runDownload puts each file's address through the same test.
std::optional<QUrl> OfflineModelManager::validatedManifestURL(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  if (url.scheme().toLower() != QLatin1String("https")) return std::nullopt;
  const QString host = url.host().toLower();
  if (host.isEmpty() || host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"))) {
    return std::nullopt;
  }
  if (!url.userName().isEmpty() || !url.password().isEmpty()) return std::nullopt;
  return url;
}

// Call with mutex_ held, since it copies the guarded fields. Settings and installed folders are
// looked up anew each time, so a snapshot involves disk access and reflects folders as they are
// now.
OfflineModelSnapshot OfflineModelManager::composeSnapshot() const {
  OfflineModelSnapshot snapshot;
  snapshot.manifestURLString = manifestURLString();
  snapshot.isEnabled = selfhost::readBool(defaults_, QString::fromLatin1(kEnabledKey)).value_or(false);
  snapshot.wiFiOnly = wiFiOnly();
  snapshot.state = state_;
  snapshot.progress = progress_;
  snapshot.downloadedBytes = downloadedBytes_;
  snapshot.totalBytes = totalBytes_;
  snapshot.installedVersion = installedVersion_;
  snapshot.selectedModel = selectedModel();
  snapshot.installedModels = installedModels();
  snapshot.hasValidManifestURL = validatedManifestURL(snapshot.manifestURLString).has_value();
  return snapshot;
}

OfflineModelSnapshot OfflineModelManager::snapshot() const {
  const mivo_base::MutexLock lock(mutex_);
  return composeSnapshot();
}

// The path is handed out only in the ready state; during a new download it is withheld even though
// the earlier files are still in place.
std::optional<QString> OfflineModelManager::installedWeightsPath() const {
  const mivo_base::MutexLock lock(mutex_);
  if (state_.kind != ModelState::Kind::ready) return std::nullopt;
  return installedWeights_;
}

// snapshot() takes mutex_, so callers leave their locked block before they publish. The signal is
// emitted with the lock released.
void OfflineModelManager::publishSnapshot() { Q_EMIT snapshotPublished(snapshot()); }

// Replaces the published state in one locked step. For `total`, nullopt keeps the old value.
// `version` has three cases: nullopt keeps the version, an engaged but empty inner optional clears
// it together with the weights path, and a string sets it. Passing std::optional<QString>()
// therefore clears, while std::nullopt keeps.
void OfflineModelManager::setState(ModelState state, double progress, qint64 downloaded,
                                   std::optional<qint64> total,
                                   std::optional<std::optional<QString>> version) {
  const mivo_base::MutexLock lock(mutex_);
  state_ = std::move(state);
  progress_ = progress;
  downloadedBytes_ = downloaded;
  if (total) totalBytes_ = *total;
  if (version) {
    installedVersion_ = *version;
    if (!*version) installedWeights_.reset();
  }
}

void OfflineModelManager::setEnabled(bool enabled) {
  QMetaObject::invokeMethod(
      worker_.get(),
      [this, enabled] {
        selfhost::writeBool(defaults_, QString::fromLatin1(kEnabledKey), enabled);
        publishSnapshot();
      },
      Qt::QueuedConnection);
}

void OfflineModelManager::setWiFiOnly(bool wiFiOnly) {
  QMetaObject::invokeMethod(
      worker_.get(),
      [this, wiFiOnly] {
        selfhost::writeBool(defaults_, QString::fromLatin1(kWiFiOnlyKey), wiFiOnly);
        publishSnapshot();
      },
      Qt::QueuedConnection);
}

// Stores the address for one variant and publishes it, without starting a check. A download past
// its first step is unaffected, because runDownload reads the address once and resolves the file
// addresses against that copy.
void OfflineModelManager::setManifestURL(ModelVariant variant, const QString& url) {
  const QString key = QString::fromLatin1(kManifestURLKeyPrefix) + model_variant::rawValue(variant);
  const QString value = url.trimmed();
  QMetaObject::invokeMethod(
      worker_.get(),
      [this, key, value] {
        defaults_.setString(key, value);
        publishSnapshot();
      },
      Qt::QueuedConnection);
}

// ---- installed-model check and selection ----

QFuture<void> OfflineModelManager::refresh() {
  // The ticket is drawn on the calling thread, before the request is queued, so it tells whether
  // the request was made before a given check began.
  const quint64 ticket = ++refreshRequests_;
  return onManager([this, ticket] { return refreshOnManager(ticket); });
}

// Joins a running check if there is one, otherwise runs one. Example: three requests queued
// together hold tickets 1, 2 and 3; the first check notes 3 as the newest request and, when it
// ends, 2 and 3 return at once. A request with ticket 4, made during that check, joins it or gets
// a check of its own. Calls without a ticket are never answered by a finished check.
QCoro::Task<void> OfflineModelManager::refreshOnManager(std::optional<quint64> ticket) {
  if (refreshInFlight_) {
    const QFuture<void> running = *refreshInFlight_;
    co_await running;
    co_return;
  }
  // A check may finish before the next queued request runs (its digests done before it waited):
  // requests asked before that check started are answered by it all the same.
  if (ticket && *ticket <= refreshAnsweredUpTo_) co_return;
  QPromise<void> promise;
  promise.start();
  const QFuture<void> mine = promise.future();
  refreshInFlight_ = mine;
  const quint64 id = ++refreshCount_;
  inFlightID_ = id;
  // Read before the check starts: a request made later may follow a change on disk that this check
  // has already passed.
  const quint64 answers = refreshRequests_.load();
  const quint64 generation = refreshGeneration_;
  co_await refreshState(generation);
  // A check voided by invalidateRefresh answers nobody, so its waiting tickets lead to a new one.
  if (generation == refreshGeneration_) refreshAnsweredUpTo_ = std::max(refreshAnsweredUpTo_, answers);
  promise.finish();
  // After an invalidation a newer check may have stored its own future here; the id keeps this
  // older one from clearing it.
  if (refreshInFlight_ && inFlightID_ == id) refreshInFlight_.reset();
}

// Voids the running check. Its generation no longer matches, so it cannot publish, its digests are
// told to stop, and the next refreshOnManager starts afresh instead of joining it. Call it before
// changing what a check reads: the selection or the installed folder.
void OfflineModelManager::invalidateRefresh() {
  ++refreshGeneration_;
  if (checkStop_) checkStop_->store(true);
  checkStop_.reset();
  refreshInFlight_.reset();
}

// Checks the selected variant on disk and publishes ready or notInstalled. Any exception, from a
// missing manifest to a wrong digest, counts as not installed and does not leave this method. It
// leaves the state alone while a download is active.
QCoro::Task<void> OfflineModelManager::refreshState(quint64 generation) {
  {
    const mivo_base::MutexLock lock(mutex_);
    if (state_.isBusy() || activeDownloadID_) co_return;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  checkStop_ = stop;
  // To be asked again after each suspension, as a selection, removal or download may have run
  // meanwhile; a check that is out of date must not write its result.
  const auto current = [&] {
    const mivo_base::MutexLock lock(mutex_);
    return refreshGeneration_ == generation && !activeDownloadID_;
  };
  std::exception_ptr failure;
  try {
    migrateLegacyLayout();
    const ModelVariant variant = selectedModel();
    const QString directory = variantDirectory(variant);
    const QByteArray bytes = readFileOrThrow(QDir(directory).filePath(QStringLiteral("manifest.json")));
    const OfflineModelManifest manifest = OfflineModelManifest::decode(bytes);
    manifest.validate(model_variant::rawValue(variant));
    const QString key = verifiedVersionKey(variant);
    // True also when no version is stored. All files are then digested once, and the version is
    // stored only after they have passed.
    const bool versionChanged = defaults_.string(key) != std::optional<QString>(manifest.version);
    co_await verifyInstalledFiles(manifest, directory, versionChanged, stop);
    if (current()) {
      if (versionChanged) defaults_.setString(key, manifest.version);
      setState(ModelState::ready(), 1.0, manifest.totalSize, manifest.totalSize, manifest.version);
      {
        const mivo_base::MutexLock lock(mutex_);
        installedWeights_ = QDir(directory).filePath(manifest.weightsPath());
      }
      publishSnapshot();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && current()) {
    qCCritical(AppLog::offlineModels, "refreshState rejected installed model: %s",
               qUtf8Printable(describeModelError(failure)));
    setState(ModelState::notInstalled(), 0, 0, 0, std::optional<QString>());
    publishSnapshot();
  }
  // A later check may have put its own flag here, which must stay.
  if (checkStop_ == stop) checkStop_.reset();
}

// Moves an installation that lies directly in the root folder into the selected variant's folder.
// It does nothing when that folder exists or the root has no manifest. The manifest must validate
// for the selected variant, so files of another variant are not filed under the wrong name.
void OfflineModelManager::migrateLegacyLayout() {
  const ModelVariant variant = selectedModel();
  const QDir root(root_);
  const QString directory = variantDirectory(variant);
  if (QFileInfo::exists(directory)) return;
  const QString rootManifest = root.filePath(QStringLiteral("manifest.json"));
  if (!QFileInfo::exists(rootManifest)) return;
  const OfflineModelManifest manifest = OfflineModelManifest::decode(readFileOrThrow(rootManifest));
  manifest.validate(model_variant::rawValue(variant));
  if (!QDir().mkpath(directory))
    throw OfflineModelFailure(QStringLiteral("The model folder couldn’t be created."));
  for (const auto& entry : manifest.files) {
    const QString relative = OfflineModelManifest::validatedRelativePath(entry.path);
    const QString target = QDir(directory).filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QDir().rename(root.filePath(relative), target)) {
      throw OfflineModelFailure(QStringLiteral("The file “%1” couldn’t be moved.").arg(relative));
    }
  }
  // Moved last, because its presence is what marks the folder as installed.
  if (!QDir().rename(rootManifest, QDir(directory).filePath(QStringLiteral("manifest.json")))) {
    throw OfflineModelFailure(QStringLiteral("The file “manifest.json” couldn’t be moved."));
  }
}

// Throws at the first file that is missing, has the wrong size or has the wrong digest; returning
// means that all passed. The arguments are taken by value because the coroutine outlives the
// calling expression: `entry` refers into its own copy of the manifest across the suspensions.
QCoro::Task<void> OfflineModelManager::verifyInstalledFiles(OfflineModelManifest manifest, QString directory,
                                                            bool checksums,
                                                            std::shared_ptr<std::atomic<bool>> stop) {
  for (const auto& entry : manifest.files) {
    if (cancelRequested_ || (stop && stop->load())) throw OfflineModelCancelled();
    const QString relative = OfflineModelManifest::validatedRelativePath(entry.path);
    const QString path = QDir(directory).filePath(relative);
    const QFileInfo info(path);
    if (!info.exists()) throw OfflineModelFailure(model_files::missingFileText(relative));
    // Something other than a regular file gets -1, so that it fails the comparison even when the
    // expected size is 0.
    const qint64 actual = info.isFile() ? info.size() : -1;
    if (actual != entry.byteSize) throw Error::unexpectedFileSize(relative, entry.byteSize, actual);
    // Small files are cheap to check and easy to swap; they are digested at every check.
    if (checksums || entry.byteSize <= alwaysDigestBelow_) {
      const QString digest = co_await digestOffManager(path, stop);
      if (digest.compare(entry.sha256, Qt::CaseInsensitive) != 0) throw Error::checksumMismatch(relative);
    }
  }
}

QFuture<void> OfflineModelManager::selectModel(ModelVariant variant) {
  return onManager([this, variant] { return selectOnManager(variant); });
}

// Switches the variant and checks it. The request is dropped without an error while a download or
// other busy state holds the manager, so a running download keeps the variant it started with.
QCoro::Task<void> OfflineModelManager::selectOnManager(ModelVariant variant) {
  {
    const mivo_base::MutexLock lock(mutex_);
    if (state_.isBusy() || downloadClaimed_) co_return;
  }
  defaults_.setString(QString::fromLatin1(kSelectedModelKey), model_variant::rawValue(variant));
  // Without this, a check still running for the former variant could publish its result under the
  // new selection, and the check below would merely join it.
  invalidateRefresh();
  setState(ModelState::notInstalled(), 0, 0, 0, std::optional<QString>());
  publishSnapshot();
  co_await refreshOnManager();
}

// ---- download, installation and launch resume ----

QFuture<void> OfflineModelManager::startDownload() {
  return onManager([this] { return downloadOnManager(); });
}

// Owns a download from claim to cleanup: it runs a check, marks the download active, calls
// runDownload and turns a failure into a published state. Failures end here, so the future of
// startDownload completes without an exception and the outcome is read from the snapshot.
QCoro::Task<void> OfflineModelManager::downloadOnManager() {
  {
    const mivo_base::MutexLock lock(mutex_);
    // A second start while one runs (its own check included) is refused at once.
    if (state_.isBusy() || downloadClaimed_) co_return;
  }
  // Set before the first suspension, so no second start can slip in between the test above and the
  // claim.
  downloadClaimed_ = true;
  cancelRequested_ = false;
  co_await refreshOnManager();
  std::optional<OfflineModelSnapshot> previous;
  // Remembered only for a verified install. Its files stay in place until the new ones are ready,
  // so after a failure the state can go back to it.
  if (snapshot().state.kind == ModelState::Kind::ready) previous = snapshot();
  const QUuid downloadID = QUuid::createUuid();
  const ModelVariant variant = selectedModel();
  {
    const mivo_base::MutexLock lock(mutex_);
    // From here on checks leave the state alone, and progress reports with another id are dropped.
    activeDownloadID_ = downloadID;
    state_ = ModelState::downloading();
    progress_ = 0;
    downloadedBytes_ = 0;
  }
  publishSnapshot();

  RunState run;
  std::exception_ptr failure;
  try {
    co_await runDownload(downloadID, variant, run);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Deletes the files of the unfinished run. The resume data lies in a separate folder and is
    // left for a later start.
    if (run.staging) QDir(*run.staging).removeRecursively();
    const ModelState fallback = isCancellation(failure) ? ModelState::notInstalled()
                                                        : ModelState::failed(describeModelError(failure));
    if (previous) {
      // Passing a version keeps installedWeights_, so the earlier model can be used again at once.
      setState(ModelState::ready(), 1.0, previous->downloadedBytes, previous->totalBytes,
               previous->installedVersion);
    } else {
      setState(fallback, 0, 0, std::nullopt, std::optional<QString>());
    }
    publishSnapshot();
  }
  {
    const mivo_base::MutexLock lock(mutex_);
    // Cleared after the fallback state is set, so that no check can write a state in between.
    if (activeDownloadID_ == downloadID) activeDownloadID_.reset();
  }
  downloadClaimed_ = false;
  cancelRequested_ = false;
}

// Does the download proper: manifest, space check, staging, transfers, verification, installation.
// It reports failure only by throwing, and `run` tells the caller which folder to delete then.
// `run` is a reference into the caller's frame, which stays alive because the caller awaits this
// coroutine.
QCoro::Task<void> OfflineModelManager::runDownload(QUuid downloadID, ModelVariant variant, RunState& run) {
  const QString raw = model_variant::rawValue(variant);
  const auto manifestURL = validatedManifestURL(manifestURLString());
  if (!manifestURL) throw Error::simple(Error::Case::invalidManifestURL);
  const QByteArray manifestBytes = co_await manifestLoader_->loadManifest(*manifestURL);
  const OfflineModelManifest manifest = OfflineModelManifest::decode(manifestBytes);
  manifest.validate(raw);
  {
    const mivo_base::MutexLock lock(mutex_);
    totalBytes_ = manifest.totalSize;
  }
  publishSnapshot();

  // Created first, because the space query below names this folder.
  if (!QDir().mkpath(root_))
    throw OfflineModelFailure(QStringLiteral("The model folder couldn’t be created."));
  // Keeps 256 MiB free on top of the model, or a tenth of its size from 2.5 GiB upwards; both
  // rules give 268435456 at the border. A model of 1073741824 bytes thus needs 1342177280. Bytes
  // already present in a staging folder are not deducted.
  const qint64 margin = manifest.totalSize < 2684354560LL ? 268435456LL : manifest.totalSize / 10;
  const qint64 required = manifest.totalSize + margin;
  const qint64 available = availableCapacity_(root_);
  if (available < required) throw Error::insufficientStorage(required, available);

  run.staging = prepareStagingDirectory(manifest, variant);
  const QDir staging(*run.staging);
  const QString resumeFolder = QDir(root_).filePath(QStringLiteral("ResumeData/") + raw);
  const auto checkCancelled = [this] {
    if (cancelRequested_) throw OfflineModelCancelled();
  };

  // Bytes of the files finished so far; progress within the current file is added on top of it.
  qint64 counted = 0;
  for (const auto& entry : manifest.files) {
    checkCancelled();
    const QString relative = OfflineModelManifest::validatedRelativePath(entry.path);
    const QString destination = staging.filePath(relative);
    const QString resumeData = QDir(resumeFolder).filePath(resumeDataFileName(relative));
    // A file left in a reused staging folder is kept only if size and digest match; otherwise it
    // has been deleted when this returns.
    const bool present = co_await existingFileOffManager(entry, destination);
    if (present) {
      counted += entry.byteSize;
      QFile::remove(resumeData);
      countFinishedFile(counted, manifest.totalSize);
      continue;
    }
    // The file's path is appended to the folder of the manifest: /models/a/manifest.json and
    // weights/x.bin give /models/a/weights/x.bin. Resolving against ./ drops the manifest's name
    // and any query.
    QUrl fileURL = manifestURL->resolved(QUrl(QStringLiteral("./")));
    fileURL.setPath(fileURL.path() + relative);
    const auto checkedURL = validatedManifestURL(fileURL.toString());
    if (!checkedURL) throw Error::simple(Error::Case::invalidManifestURL);

    for (int attempt = 1;; ++attempt) {
      checkCancelled();
      std::exception_ptr attemptFailure;
      try {
        const qint64 before = counted, byteSize = entry.byteSize, total = manifest.totalSize;
        // Captures plain copies, because a report may be handled after this loop has moved on to
        // another file. It is queued to the worker thread, where applyDownloadProgress decides
        // whether it still counts.
        const OfflineModelFileDownloading::Progress progress = [this, downloadID, before, byteSize, total](
                                                                   qint64 written, qint64) {
          QMetaObject::invokeMethod(
              worker_.get(),
              [this, downloadID, before, byteSize, total, written] {
                applyDownloadProgress(downloadID, before, byteSize, written, total);
              },
              Qt::QueuedConnection);
        };
        // Read for each attempt, so a changed setting takes effect at the next retry.
        const bool onWiFiOnly = wiFiOnly();
        co_await downloader_->download(*checkedURL, destination, resumeData, onWiFiOnly, byteSize, progress);
        if (!QFileInfo(destination).isFile())
          throw OfflineModelFailure(model_files::missingFileText(relative));
      } catch (...) {
        // Only stored here: C++ does not allow co_await inside a catch block, and the wait before
        // the next attempt needs one.
        attemptFailure = std::current_exception();
      }
      if (!attemptFailure) break;
      // A cancellation is not retried. With maximumAttempts_ at 3, the third failure is thrown on
      // after waits following the first and second.
      if (isCancellation(attemptFailure) || attempt >= maximumAttempts_)
        std::rethrow_exception(attemptFailure);
      // Ends after the delay or as soon as endBackOffs() runs; the test that follows tells a
      // cancel from a delay that has passed.
      co_await limitOrEnd(backOffs_->ref(), retryDelay_(attempt));
      checkCancelled();
    }
    counted += entry.byteSize;
    countFinishedFile(counted, manifest.totalSize);
  }

  setState(ModelState::verifying(), snapshot().progress, snapshot().downloadedBytes, std::nullopt,
           std::nullopt);
  publishSnapshot();
  // Kept in runStop_ so that a cancel can interrupt a digest midway instead of waiting for a large
  // file to be read.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  runStop_ = stop;
  // Digests every file regardless of size or stored version, since a finished transfer has only
  // been checked for being there.
  co_await verifyInstalledFiles(manifest, *run.staging, true, stop);
  runStop_.reset();
  // The last point at which a cancel counts. No suspension follows, so a queued cancel cannot run
  // between the installation and the ready state.
  checkCancelled();

  // Saves the bytes as received rather than a re-encoded manifest. QSaveFile puts the file in
  // place only on commit, so a failed write leaves no partial manifest.
  QSaveFile manifestFile(staging.filePath(QStringLiteral("manifest.json")));
  if (!manifestFile.open(QIODevice::WriteOnly) || manifestFile.write(manifestBytes) != manifestBytes.size() ||
      !manifestFile.commit()) {
    throw OfflineModelFailure(QStringLiteral("The file “manifest.json” couldn’t be saved."));
  }
  // Voids a check that may still be reading the folder about to be swapped.
  invalidateRefresh();
  installStagedModel(*run.staging, variant);
  // The staging folder now is the installed one, so the failure cleanup must no longer name it.
  run.staging.reset();
  defaults_.setString(verifiedVersionKey(variant), manifest.version);
  setState(ModelState::ready(), 1.0, manifest.totalSize, manifest.totalSize, manifest.version);
  {
    const mivo_base::MutexLock lock(mutex_);
    installedWeights_ = QDir(variantDirectory(variant)).filePath(manifest.weightsPath());
  }
  QDir(resumeFolder).removeRecursively();
  QDir(root_).rmdir(QStringLiteral("ResumeData"));  // only when empty
  publishSnapshot();
}

void OfflineModelManager::countFinishedFile(qint64 bytesCounted, qint64 totalSize) {
  {
    const mivo_base::MutexLock lock(mutex_);
    downloadedBytes_ = bytesCounted;
    progress_ = std::min(1.0, static_cast<double>(bytesCounted) / static_cast<double>(totalSize));
  }
  publishSnapshot();
}

// Turns a report for one file into overall progress. With 100 bytes finished before, a file of 300
// and a total of 400, `written` 150 gives 250 bytes and 0.625. The clamp keeps a report within the
// file's own share.
void OfflineModelManager::applyDownloadProgress(const QUuid& downloadID, qint64 bytesBefore, qint64 byteSize,
                                                qint64 written, qint64 totalSize) {
  const qint64 candidate = bytesBefore + std::clamp<qint64>(written, 0, byteSize);
  {
    const mivo_base::MutexLock lock(mutex_);
    // Drops reports that arrive late, after the download ended or verification began, and those
    // that would move progress backwards. If a retry starts over at 20 bytes after 150 were shown,
    // nothing changes until it passes 150.
    if (activeDownloadID_ != downloadID || state_.kind != ModelState::Kind::downloading ||
        candidate < downloadedBytes_) {
      return;
    }
    downloadedBytes_ = candidate;
    progress_ = std::min(1.0, static_cast<double>(candidate) / static_cast<double>(totalSize));
  }
  publishSnapshot();
}

// Returns a staging folder to fill, reusing one left behind, for example when the process ended
// during a download. Of several, the one with the most bytes of matching size is kept and the rest
// are deleted. The content is not trusted here: runDownload digests each file it finds.
QString OfflineModelManager::prepareStagingDirectory(const OfflineModelManifest& manifest,
                                                     ModelVariant variant) {
  const QString prefix = stagingPrefix(variant);
  const QDir root(root_);
  QStringList candidates;
  const QFileInfoList entries =
      root.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& info : entries) {
    if (info.fileName().startsWith(prefix) && info.isDir() && !info.isSymLink()) {
      candidates << info.absoluteFilePath();
    }
  }
  if (candidates.isEmpty()) {
    QString fresh = root.filePath(prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(fresh))
      throw OfflineModelFailure(QStringLiteral("The download folder couldn’t be created."));
    return fresh;
  }
  const auto score = [&](const QString& folder) {
    qint64 total = 0;
    for (const auto& entry : manifest.files) total = model_files::addMatchingFileBytes(total, entry, folder);
    return total;
  };
  QString best = candidates.first();
  qint64 bestScore = score(best);
  for (qsizetype i = 1; i < candidates.size(); ++i) {
    const qint64 candidateScore = score(candidates.at(i));
    // Strictly greater, so on a tie the first folder in name order stays.
    if (candidateScore > bestScore) {
      best = candidates.at(i);
      bestScore = candidateScore;
    }
  }
  for (const QString& folder : candidates) {
    if (folder != best && !QDir(folder).removeRecursively()) {
      throw OfflineModelFailure(QStringLiteral("An older download folder couldn’t be removed."));
    }
  }
  return best;
}

// Swaps folders by renaming within the root, so no model data is copied. If the second rename
// fails, the old install is moved back before the exception leaves, and the staging folder is left
// for the caller to delete.
void OfflineModelManager::installStagedModel(const QString& staging, ModelVariant variant) {
  const QString target = variantDirectory(variant);
  // The old install moves aside first and goes only once the new one is in place.
  const QString aside = target + QStringLiteral(".old-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const bool hadTarget = QFileInfo::exists(target);
  if (hadTarget && !QDir().rename(target, aside)) {
    throw OfflineModelFailure(QStringLiteral("The installed model couldn’t be replaced."));
  }
  if (!QDir().rename(staging, target)) {
    if (hadTarget) QDir().rename(aside, target);
    throw OfflineModelFailure(QStringLiteral("The downloaded model couldn’t be installed."));
  }
  if (hadTarget) QDir(aside).removeRecursively();
}

QFuture<void> OfflineModelManager::resumeDownloadIfNeeded() {
  return onManager([this] { return resumeOnManager(); });
}

// Starts a download only when the feature is enabled, the model is not ready and there is a trace
// of an earlier one: a staging folder, resume data or a pending transfer. Without such a trace
// nothing is fetched unasked.
QCoro::Task<void> OfflineModelManager::resumeOnManager() {
  if (!selfhost::readBool(defaults_, QString::fromLatin1(kEnabledKey)).value_or(false)) co_return;
  {
    const mivo_base::MutexLock lock(mutex_);
    if (state_.isBusy() || state_.kind == ModelState::Kind::ready) co_return;
  }
  const ModelVariant variant = selectedModel();
  const QDir resume(QDir(root_).filePath(QStringLiteral("ResumeData/") + model_variant::rawValue(variant)));
  const bool hasResumeData =
      resume.exists() && !resume.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty();
  const bool pending = downloader_->hasPendingTasks(wiFiOnly());
  bool staging = false;
  for (const QString& name : QDir(root_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (name.startsWith(stagingPrefix(variant))) staging = true;
  }
  if (staging || hasResumeData || pending) co_await downloadOnManager();
}

// ---- removal and cancellation ----

QFuture<void> OfflineModelManager::cancelDownload() {
  return onManager([this] { return cancelOnManager(); });
}

// Ends the waits between attempts. The replacement is stored before end() runs, so a wait begun
// while the old ones are ending belongs to the new object and is not cut short.
void OfflineModelManager::endBackOffs() {
  const std::unique_ptr<OutsideWaits> ending = std::exchange(backOffs_, std::make_unique<OutsideWaits>());
  ending->end();
}

QCoro::Task<void> OfflineModelManager::cancelOnManager() {
  // A cancel with no download running is ignored, so it cannot void a later check.
  if (downloadClaimed_) {
    // Set first, so that code resumed by the calls below already sees it. Those calls cover the
    // places where a run may be waiting: a digest, a transfer or a back-off.
    cancelRequested_ = true;
    if (runStop_) runStop_->store(true);
    downloader_->cancel();
    endBackOffs();
  }
  co_return;
}

QFuture<void> OfflineModelManager::removeSelectedModel() {
  return onManager([this] { return removeOnManager(); });
}

// Deletes the selected variant with its resume data and staging folders. Unlike a selection, a
// removal refused while the manager is busy throws, so the caller's future carries the reason.
QCoro::Task<void> OfflineModelManager::removeOnManager() {
  {
    const mivo_base::MutexLock lock(mutex_);
    if (state_.isBusy() || downloadClaimed_) throw Error::simple(Error::Case::downloadCancelled);
  }
  const ModelVariant variant = selectedModel();
  const QString raw = model_variant::rawValue(variant);
  invalidateRefresh();
  // Forgotten before the files go: if the deletion fails halfway, the next check has no verified
  // version to rely on and digests whatever is left.
  defaults_.remove(verifiedVersionKey(variant));
  const QString directory = variantDirectory(variant);
  if (QFileInfo::exists(directory) && !QDir(directory).removeRecursively()) {
    throw OfflineModelFailure(QStringLiteral("The model folder “%1” couldn’t be removed.").arg(raw));
  }
  QDir(QDir(root_).filePath(QStringLiteral("ResumeData/") + raw)).removeRecursively();
  QDir(root_).rmdir(QStringLiteral("ResumeData"));  // only when empty
  // Only this variant's leftovers go; the other variants stay installed.
  for (const QFileInfo& info :
       QDir(root_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (info.fileName().startsWith(stagingPrefix(variant))) QDir(info.absoluteFilePath()).removeRecursively();
  }
  setState(ModelState::notInstalled(), 0, 0, 0, std::optional<QString>());
  publishSnapshot();
  co_return;
}

}  // namespace mivo
