/*
 * Presents the stored Local AI settings to the pane and writes the user's changes back. Most
 * getters read the defaults or the services directly, so little is cached here: the voice engine,
 * a refused address, the listed models and the state of the connection test. A setter stores first
 * and then emits `changed`, from which the notifier drives the per-property signals;
 * `launchSettingsChanged` is added where the server's AI endpoint may be affected. Once a
 * background AI service is handed over, its health replaces the companion's own verdict.
 */
#include "LocalAI/LocalAISettingsModel.hpp"

#include "Data/CountText.hpp"
#include "Data/FailureSentence.hpp"
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"

#include "Data/BackendMode.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/WhisperModelSearch.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {

LocalAISettingsModel::LocalAISettingsModel(UserDefaults& defaults, LMStudioService& lmStudio,
                                           SystemLocalCLIService& agents, OnDeviceModel& onDevice,
                                           LocalAICompanion& companion, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      lmStudio_(lmStudio),
      agents_(agents),
      onDevice_(onDevice),
      companion_(companion) {
  connect(&agents_, &LocalCLIService::statusesChanged, this, &LocalAISettingsModel::changed);
  connect(&agents_, &LocalCLIService::selectedProviderChanged, this, &LocalAISettingsModel::changed);
  connect(&onDevice_, &OnDeviceModel::statusChanged, this, &LocalAISettingsModel::changed);
  connect(&agents_, &SystemLocalCLIService::refreshingChanged, this, &LocalAISettingsModel::changed);
  connect(&agents_, &SystemLocalCLIService::testingChanged, this, &LocalAISettingsModel::changed);
  connect(&agents_, &SystemLocalCLIService::extraPathEntriesChanged, this, &LocalAISettingsModel::changed);
  // Whether the chosen agent or model can answer decides the server's AI endpoint.
  connect(&agents_, &LocalCLIService::statusesChanged, this, &LocalAISettingsModel::launchSettingsChanged);
  connect(&agents_, &LocalCLIService::selectedProviderChanged, this,
          &LocalAISettingsModel::launchSettingsChanged);
  connect(&onDevice_, &OnDeviceModel::statusChanged, this, &LocalAISettingsModel::launchSettingsChanged);
  transcription_ = storedVoiceTranscriptionProvider(defaults_);
  // These names have to match the Q_PROPERTY declarations. A new property that can change belongs
  // in this list too, since the code here emits only `changed` and not the property's own signal.
  // `transcriptionLabels` is left out because it is constant.
  notifier_.follow(
      &LocalAISettingsModel::changed,
      {"provider",           "companionEnabled",   "baseURL",         "baseURLRefusal",   "model",
       "isTesting",          "statusMessage",      "availableModels", "modelChoices",     "modelChoiceIndex",
       "providerStatus",     "providerHealth",     "selfHosted",      "cliName",          "onDeviceStatus",
       "agentRows",          "refreshingAgents",   "testingAgent",    "agentTestMessage", "extraPathEntries",
       "transcriptionIndex", "transcriptionDetail"});
}

QStringList LocalAISettingsModel::transcriptionLabels() const { return voiceTranscriptionLabels(); }

QString LocalAISettingsModel::transcriptionDetail() const {
  // The model search runs only when Whisper is the chosen engine; for the others the `&&` stops
  // before it.
  return voiceTranscriptionDetail(transcription_, transcription_ == VoiceTranscriptionProvider::whisper &&
                                                      resolveWhisperModel(defaults_).has_value());
}

void LocalAISettingsModel::chooseTranscription(int index) {
  // The index is cast straight to the enum, so the labels and the enumerators must keep the same
  // order, and another engine needs this upper bound raised.
  if (index < 0 || index > 2) return;
  const auto chosen = static_cast<VoiceTranscriptionProvider>(index);
  // Compares with the choice in memory, not with the stored text. When an unknown stored value is
  // shown as Automatic, choosing Automatic returns here and leaves that value in place.
  if (chosen == transcription_) return;
  transcription_ = chosen;
  defaults_.setString(QString::fromLatin1(kVoiceTranscriptionProviderKey), rawValue(chosen));
  Q_EMIT changed();
}

void LocalAISettingsModel::paneShown() {
  transcription_ = storedVoiceTranscriptionProvider(defaults_);
  // A refused address stays in the field while it is shown; the pane shown again shows what is stored.
  refusedBaseURL_.reset();
  if (backgroundAI_) backgroundAI_->refresh();
  Q_EMIT changed();
}

void LocalAISettingsModel::setBackgroundAI(MivoBackgroundAIService* service) {
  // The old service is disconnected before the pointer is replaced, or its health changes would
  // still refresh this model. The pointer is not owned: pass null before the service is destroyed,
  // after which the status and health come from the companion again.
  if (backgroundAI_) backgroundAI_->disconnect(this);
  backgroundAI_ = service;
  if (service)
    connect(service, &MivoBackgroundAIService::providerHealthChanged, this, &LocalAISettingsModel::changed);
  Q_EMIT changed();
}

QString LocalAISettingsModel::provider() const {
  switch (companion_.provider()) {
    case CompanionProvider::selectedCLI:
      return QStringLiteral("selectedCLI");
    case CompanionProvider::onDevice:
      return QStringLiteral("onDevice");
    case CompanionProvider::lmStudio:
      break;
  }
  return QStringLiteral("lmStudio");
}

void LocalAISettingsModel::setProvider(const QString& provider) {
  if (provider != QLatin1String("lmStudio") && provider != QLatin1String("selectedCLI") &&
      provider != QLatin1String("onDevice"))
    return;
  // Choosing the current provider again must not reach the signals, as `launchSettingsChanged`
  // tells listeners that the server's launch may need new settings.
  if (provider == this->provider()) return;
  defaults_.setString(QString::fromLatin1(kCompanionProviderKey), provider);
  Q_EMIT changed();
  Q_EMIT launchSettingsChanged();
}

bool LocalAISettingsModel::companionEnabled() const {
  // With nothing stored the switch reads as off, so background access has to be turned on
  // explicitly.
  return selfhost::readBool(defaults_, QString::fromLatin1(kCompanionEnabledKey)).value_or(false);
}

void LocalAISettingsModel::setCompanionEnabled(bool enabled) {
  if (enabled == companionEnabled()) return;
  selfhost::writeBool(defaults_, QString::fromLatin1(kCompanionEnabledKey), enabled);
  Q_EMIT changed();
  Q_EMIT launchSettingsChanged();
}

QString LocalAISettingsModel::baseURL() const {
  if (refusedBaseURL_) return *refusedBaseURL_;
  return defaults_.string(QString::fromLatin1(kLMStudioBaseURLKey))
      .value_or(QStringLiteral("http://127.0.0.1:1234/v1"));
}

void LocalAISettingsModel::setBaseURL(const QString& url) {
  if (url == baseURL()) return;
  // With A stored and a refused B typed, B is kept only in `refusedBaseURL_`: the field shows B
  // with its refusal, while A stays stored and no launch change is signalled.
  if (lmStudioAddressRefusal(url)) {
    refusedBaseURL_ = url;
    Q_EMIT changed();
    return;
  }
  refusedBaseURL_.reset();
  const QString key = QString::fromLatin1(kLMStudioBaseURLKey);
  // Reached when the user goes back from a refused B to the stored A. The field and its refusal
  // have changed, but the stored address has not, so the launch signal is left out.
  if (defaults_.string(key) == url) {
    Q_EMIT changed();
    return;
  }
  defaults_.setString(key, url);
  Q_EMIT changed();
  Q_EMIT launchSettingsChanged();
}

QString LocalAISettingsModel::baseURLRefusal() const {
  return lmStudioAddressRefusal(baseURL()).value_or(QString());
}

QString LocalAISettingsModel::model() const {
  return defaults_.string(QString::fromLatin1(kLMStudioModelKey)).value_or(QString());
}

// An empty name stands for "First available model": it is not in the list, so `indexOf` gives -1
// and the choice index becomes 0. Unlike the address, the model does not signal a launch change.
void LocalAISettingsModel::setModel(const QString& model) {
  if (model == this->model()) return;
  defaults_.setString(QString::fromLatin1(kLMStudioModelKey), model);
  Q_EMIT changed();
}

bool LocalAISettingsModel::selfHosted() const { return isSelfHostedBackend(defaults_); }

QString LocalAISettingsModel::cliName() const { return agents_.selectedProvider().name; }

QString LocalAISettingsModel::onDeviceStatus() const {
  if (onDevice_.isReady()) return QStringLiteral("Ready");
  return onDevice_.unavailableReason().value_or(QStringLiteral("download the model in AI & CLI"));
}

QString LocalAISettingsModel::providerHealth() const {
  // The service's verdict comes first, even when the companion switch is off; the two checks below
  // apply only while no service is set.
  if (backgroundAI_) return MivoBackgroundAIService::healthKindName(backgroundAI_->providerHealth().kind);
  if (!companionEnabled()) return QStringLiteral("off");
  return companion_.isProviderAvailable() ? QStringLiteral("ready") : QStringLiteral("unavailable");
}

QString LocalAISettingsModel::providerStatus() const {
  if (backgroundAI_) return backgroundAI_->healthText();
  if (!companionEnabled()) return QStringLiteral("Background access is off");
  const bool available = companion_.isProviderAvailable();
  switch (companion_.provider()) {
    case CompanionProvider::lmStudio:
      return available ? QStringLiteral("LM Studio at ") + baseURL()
                       : QStringLiteral("The LM Studio server address is invalid.");
    case CompanionProvider::selectedCLI: {
      const auto status = agents_.status(agents_.selectedProviderID());
      // The error is built only for its wording and is not thrown; it names the agent that could
      // not be found.
      return available && status
                 ? cliName() + QStringLiteral(" at ") + status->selectedPath
                 : LocalCLIError(LocalCLIError::Case::unavailable, cliName()).errorDescription();
    }
    case CompanionProvider::onDevice:
      return available ? QStringLiteral("On-device model ready")
                       : QStringLiteral("On-device model: ") + onDeviceStatus();
  }
  return {};
}

void LocalAISettingsModel::testConnection() {
  if (testing_) return;
  // Tests the address shown in the field, so a refused one that was typed but not stored is
  // reported here and the older stored address is not contacted in its place.
  if (const QString refusal = baseURLRefusal(); !refusal.isEmpty()) {
    statusMessage_ = refusal;
    Q_EMIT changed();
    return;
  }
  // Set before the coroutine starts, because it runs at once up to its first suspension and may
  // even finish there. Setting the flag afterwards could leave the test marked as running for
  // good.
  testing_ = true;
  statusMessage_ = QStringLiteral("Connecting\u2026");
  Q_EMIT changed();
  // Dropping the task at the end of this function does not cancel the coroutine; it carries on
  // detached and reports through the model.
  auto running = listModels(this);
}

// Static with a guarded pointer, because the model can be destroyed while the request is pending.
// After the wait, `self` has to be checked before any member is touched; until then results go
// into locals.
QCoro::Task<void> LocalAISettingsModel::listModels(QPointer<LocalAISettingsModel> self) {
  LMStudioService& client = self->lmStudio_;
  QString message;
  std::optional<std::vector<QString>> models;
  try {
    models = co_await client.listModels();
  } catch (const ServiceClosed&) {
    // The client went first: the test stopped, with nothing to tell.
    if (!self) co_return;
    // `testing_` has to be cleared on this early exit as well, or `testConnection` would ignore
    // each later press.
    self->statusMessage_.clear();
    self->testing_ = false;
    Q_EMIT self->changed();
    co_return;
  } catch (const ServiceError& error) {
    message = error.userMessage();
  } catch (const std::exception& error) {
    message = failureSentence(error);
  }
  if (!self) co_return;
  // Empty after a failure, so the models found by an earlier test stay on offer. A successful but
  // empty answer does replace them and leaves only "First available model" to choose.
  if (models) {
    self->availableModels_ = QStringList(models->begin(), models->end());
    const auto count = static_cast<qint64>(models->size());
    message = count == 0 ? QStringLiteral("LM Studio responded, but no models are available.")
                         : QStringLiteral("Connected. Found %1.")
                               .arg(countedText(count, QStringLiteral("model"), QStringLiteral("models")));
  }
  // The message, the flag and the list are all in place before the single `changed`, so listeners
  // do not see a finished test with the old text.
  self->statusMessage_ = message;
  self->testing_ = false;
  Q_EMIT self->changed();
}

}  // namespace mivo
