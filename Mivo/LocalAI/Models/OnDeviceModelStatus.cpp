/*
 * Keeps one copy of the manager's latest snapshot and derives the settings group's texts, flags
 * and readiness from it. State flows one way: startObserving() connects and seeds the copy,
 * apply() replaces it and emits changed(), and the getters compute from the copy and the options.
 * Commands flow the other way, into the manager, and do not touch the copy; their effect comes
 * back as a later snapshot. selectVariant() and remove() also wait on the manager's futures, so
 * that the runtime's model is dropped after the change has settled and not before.
 */
#include "LocalAI/Models/OnDeviceModelStatus.hpp"

#include <QFutureWatcher>

#include "Design/StatusTone.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"

namespace mivo {

OnDeviceModelStatus::OnDeviceModelStatus(OfflineModelManager& manager, Options options, QObject* parent)
    : QObject(parent), manager_(manager), options_(std::move(options)) {
  // Zero asks for this machine's figure; a caller that passes its own, as the tests do, gets texts
  // that do not depend on the machine.
  if (options_.physicalMemory == 0) options_.physicalMemory = model_variant::physicalMemory();
  // Each name must equal a property declared in the header. enableDetail is absent because it
  // depends on the options alone and is declared CONSTANT.
  notifier_.follow(&OnDeviceModelStatus::changed,
                   {"isEnabled", "isReady", "isBusy", "variantLabels", "selectedIndex", "qualityDetail",
                    "statusText", "statusSymbol", "statusTone", "statusDetail", "progress", "progressText",
                    "filesDetail", "downloadTitle", "canDownload", "canRemove", "manifestURL"});
}

void OnDeviceModelStatus::startObserving() {
  // A repeated call returns here, so the signal is connected once and one check is started.
  if (observing_) return;
  observing_ = true;
  // Queued because the manager publishes from its own thread; apply() then runs on this object's
  // thread, where views read the properties.
  connect(&manager_, &OfflineModelManager::snapshotPublished, this, &OnDeviceModelStatus::apply,
          Qt::QueuedConnection);
  // Read after connecting, so that a snapshot published between the two steps is queued and not
  // lost. Views get the current state at once, without waiting for the check below.
  apply(manager_.snapshot());
  manager_.refresh();
}

void OnDeviceModelStatus::apply(const OfflineModelSnapshot& snapshot) {
  // Equal snapshots stop here, so changed() always means a difference. Two states compare equal
  // whatever their messages unless both are failed.
  if (snapshot == snapshot_) return;
  snapshot_ = snapshot;
  Q_EMIT changed();
}

// Needs the switch, the ready state and a known version together: a fully installed model that is
// switched off is not ready.
bool OnDeviceModelStatus::isReady() const {
  return snapshot_.isEnabled && snapshot_.state.kind == ModelState::Kind::ready &&
         snapshot_.installedVersion.has_value();
}

std::optional<QString> OnDeviceModelStatus::unavailableReason() const {
  if (isReady()) return std::nullopt;
  // Tested before the state, so an installed model that is switched off asks to be turned on and
  // not to be downloaded.
  if (!snapshot_.isEnabled) return QStringLiteral("turn on the on-device model in AI & CLI");
  switch (snapshot_.state.kind) {
    case ModelState::Kind::failed:
      return snapshot_.state.message;
    case ModelState::Kind::notInstalled:
    // Gets here only when the version is missing, since isReady() has already taken the complete
    // case.
    case ModelState::Kind::ready:
      return QStringLiteral("download the model in AI & CLI");
    case ModelState::Kind::downloading:
      return QStringLiteral("the model is still downloading");
    case ModelState::Kind::verifying:
      return QStringLiteral("the model is being verified");
  }
  return std::nullopt;
}

QString OnDeviceModelStatus::enableDetail() const {
  return options_.selfHosted ? QStringLiteral(
                                   "Writes the summaries and tags for saves processed here, and answers "
                                   "Ask Mivo, without another app running.")
                             : QStringLiteral("Answers your iPhone's questions without another app running.");
}

QString OnDeviceModelStatus::variantLabel(ModelVariant variant) {
  // No default branch, so a compiler that checks enum switches can point out a newly added
  // variant; the return after the switch serves values outside the enum.
  switch (variant) {
    case ModelVariant::compact4Bit:
      return QStringLiteral("4-bit · Compact");
    case ModelVariant::balanced6Bit:
      return QStringLiteral("6-bit · Balanced");
    case ModelVariant::quality8Bit:
      return QStringLiteral("8-bit · Best quality");
    case ModelVariant::full16Bit:
      return QStringLiteral("16-bit · Full precision");
  }
  return {};
}

QStringList OnDeviceModelStatus::variantLabels() const {
  QStringList labels;
  for (ModelVariant variant : model_variant::kAll) {
    // The plus binds tighter than the stream operator, so label and mark become one list entry.
    labels << variantLabel(variant) +
                  (snapshot_.installedModels.contains(variant) ? QStringLiteral(" ✓") : QString());
  }
  return labels;
}

// The enum value doubles as the list index. This holds while kAll lists the variants in the order
// of the enum, which selectVariant() relies on for the way back.
int OnDeviceModelStatus::selectedIndex() const { return static_cast<int>(snapshot_.selectedModel); }

// Joins the selected variant's sentence, the machine's memory with its recommended variant, and a
// warning when the selected variant fits badly. With 8 GiB and the 16-bit variant selected, it
// recommends the 6-bit one and warns of paging.
QString OnDeviceModelStatus::qualityDetail() const {
  QString description;
  switch (snapshot_.selectedModel) {
    case ModelVariant::compact4Bit:
      description = QStringLiteral("Smallest and fastest; leaves the most memory to everything else.");
      break;
    case ModelVariant::balanced6Bit:
      description = QStringLiteral("Better output quality with moderate memory use.");
      break;
    case ModelVariant::quality8Bit:
      description = QStringLiteral("Best quality; uses about 2 GB of storage and more memory.");
      break;
    case ModelVariant::full16Bit:
      description = QStringLiteral(
          "The unquantised weights — the closest this model gets to its cloud output. About "
          "3.5 GB on disk and in memory.");
      break;
  }
  const quint64 memory = options_.physicalMemory;
  QString machine = QStringLiteral("This computer: ") + model_variant::physicalMemoryDescription(memory) +
                    QStringLiteral(" — ") + variantLabel(model_variant::recommended(memory)) +
                    QStringLiteral(" recommended.");
  switch (model_variant::memoryFit(snapshot_.selectedModel, memory)) {
    case MemoryFit::tight:
      machine +=
          QStringLiteral(" Little memory to spare on this device — fine alone, tight alongside other apps.");
      break;
    case MemoryFit::tooLarge:
      machine += QStringLiteral(
          " Wants more memory than this device can comfortably give; expect paging or a failed load.");
      break;
    default:
      break;
  }
  return description + u' ' + machine;
}

QString OnDeviceModelStatus::statusText() const {
  switch (snapshot_.state.kind) {
    case ModelState::Kind::notInstalled:
      return QStringLiteral("Not installed");
    case ModelState::Kind::downloading:
      return QStringLiteral("Downloading");
    case ModelState::Kind::verifying:
      return QStringLiteral("Verifying");
    case ModelState::Kind::ready:
      return QStringLiteral("Ready");
    case ModelState::Kind::failed:
      return QStringLiteral("Failed");
  }
  return {};
}

QString OnDeviceModelStatus::statusSymbol() const {
  switch (snapshot_.state.kind) {
    case ModelState::Kind::notInstalled:
      return QStringLiteral("circle.dashed");
    case ModelState::Kind::downloading:
    case ModelState::Kind::verifying:
      return QStringLiteral("arrow.down.circle");
    case ModelState::Kind::ready:
      return QStringLiteral("checkmark.circle.fill");
    case ModelState::Kind::failed:
      return QStringLiteral("exclamationmark.triangle.fill");
  }
  return {};
}

int OnDeviceModelStatus::statusTone() const {
  switch (snapshot_.state.kind) {
    case ModelState::Kind::ready:
      return StatusTone::Success;
    case ModelState::Kind::failed:
      return StatusTone::Warning;
    default:
      return StatusTone::Neutral;
  }
}

QString OnDeviceModelStatus::statusDetail() const {
  switch (snapshot_.state.kind) {
    case ModelState::Kind::notInstalled:
      return QStringLiteral("Download the model to use this provider.");
    case ModelState::Kind::ready:
      return snapshot_.installedVersion ? QStringLiteral("Version ") + *snapshot_.installedVersion
                                        : QString();
    case ModelState::Kind::failed:
      return snapshot_.state.message;
    // Busy states have no detail here; progressText() describes them.
    default:
      return {};
  }
}

// Uses decimal units in steps of 1000, with more decimals for larger units: 1500 gives 1.5,
// rounded to "2 KB"; 6291456 gives "6.3 MB"; 1395864371 gives "1.40 GB".
QString OnDeviceModelStatus::byteCount(qint64 bytes) {
  if (bytes < 1000)
    return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  const double value = static_cast<double>(bytes);
  if (bytes < 1000LL * 1000) return QString::number(qRound(value / 1e3)) + QStringLiteral(" KB");
  if (bytes < 1000LL * 1000 * 1000) return QString::number(value / 1e6, 'f', 1) + QStringLiteral(" MB");
  return QString::number(value / 1e9, 'f', 2) + QStringLiteral(" GB");
}

QString OnDeviceModelStatus::progressText() const {
  // A total below 1 means the size is not known yet, so no "of 0 bytes" is shown.
  if (snapshot_.totalBytes < 1) return QStringLiteral("Preparing…");
  return byteCount(snapshot_.downloadedBytes) + QStringLiteral(" of ") + byteCount(snapshot_.totalBytes);
}

QString OnDeviceModelStatus::filesDetail() const {
  return snapshot_.totalBytes >= 1 ? byteCount(snapshot_.totalBytes) : QString();
}

QString OnDeviceModelStatus::downloadTitle() const {
  // Busy comes first: while work runs the title is "Cancel", even if a version is installed.
  if (isBusy()) return QStringLiteral("Cancel");
  return snapshot_.installedVersion ? QStringLiteral("Re-download") : QStringLiteral("Download");
}

void OnDeviceModelStatus::setEnabled(bool enabled) {
  manager_.setEnabled(enabled);
  if (enabled) manager_.refresh();
}

void OnDeviceModelStatus::selectVariant(int index) {
  if (index < 0 || index >= static_cast<int>(model_variant::kAll.size())) return;
  const ModelVariant variant = model_variant::kAll.at(static_cast<size_t>(index));
  // Read before selectModel(), after which the manager may already report the new variant and the
  // comparison below would see no switch.
  const ModelVariant before = manager_.snapshot().selectedModel;
  QFuture<void> selecting = manager_.selectModel(variant);
  // Choosing the current variant again still reaches the manager, but the model in memory is the
  // right one and stays.
  if (variant == before || !options_.unloadModel) return;
  // The model in memory is the former variant's; a switch the manager refused (busy) keeps it.
  auto* watcher = new QFutureWatcher<void>(this);
  connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, variant] {
    watcher->deleteLater();
    // Asks the manager and not snapshot_, which is filled by a queued signal and may still lag
    // behind.
    if (manager_.snapshot().selectedModel == variant) options_.unloadModel();
  });
  // Set after connecting, so that the finished signal of a future that is already done is not
  // missed.
  watcher->setFuture(selecting);
}

void OnDeviceModelStatus::download() { manager_.startDownload(); }

void OnDeviceModelStatus::cancel() { manager_.cancelDownload(); }

// Chains three steps: removal, a fresh check, then the unload. Each starts when the one before has
// finished, also when it finished with an exception, so the unload comes last in either case.
void OnDeviceModelStatus::remove() {
  auto* watcher = new QFutureWatcher<void>(this);
  connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
    watcher->deleteLater();
    auto* refreshed = new QFutureWatcher<void>(this);
    connect(refreshed, &QFutureWatcher<void>::finished, this, [this, refreshed] {
      refreshed->deleteLater();
      if (options_.unloadModel) options_.unloadModel();
    });
    refreshed->setFuture(manager_.refresh());
  });
  // A failed removal is dropped; the check that follows shows what is really installed.
  watcher->setFuture(manager_.removeSelectedModel());
}

void OnDeviceModelStatus::saveManifestURL(const QString& url) {
  // The address is saved for the one variant that this mirror shows as selected.
  manager_.setManifestURL(snapshot_.selectedModel, url);
}

}  // namespace mivo
