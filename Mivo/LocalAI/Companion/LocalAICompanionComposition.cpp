/*
 * Converts lookup bodies and answers between Qt and nlohmann JSON, and wires up the phone side of
 * the local AI services. The constructor builds a generation coordinator and a background service
 * over the same injected services, giving the latter callbacks for agent detection, agent versions
 * and the installed model version. registerWith then hooks that service, the model status and the
 * download resume into the application's lifecycle. The settings model holds a plain pointer to
 * the background service until the destructor clears it.
 */
#include "LocalAI/Companion/LocalAICompanionComposition.hpp"

#include <QJsonDocument>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "LocalAI/Models/OfflineModelManager.hpp"
#include "LocalAI/Models/OnDeviceModelStatus.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "Shell/AppLifecycle.hpp"

namespace mivo {
namespace {

// The one-element array is taken apart again by at(0): the number 5 travels as [5] and comes back
// as 5.
QJsonValue toQt(const nlohmann::json& value) {
  // Wrapped in an array so scalars travel too.
  const std::string text = nlohmann::json::array({value}).dump();
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).array().at(0);
}

nlohmann::json fromQt(const QJsonObject& object) {
  const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return nlohmann::json::parse(text.constData(), text.constData() + text.size());
}

}  // namespace

LocalAICompanion::ExternalLookup bridgeExternalLookup(JSONExternalLookup lookup) {
  return [lookup = std::move(lookup)](QString subPath, QMap<QString, QString> query,
                                      std::optional<QJsonObject> body) -> QCoro::Task<QJsonValue> {
    std::optional<nlohmann::json> jsonBody;
    if (body) jsonBody = fromQt(*body);
    QCoro::Task<nlohmann::json> looking = lookup(std::move(subPath), std::move(query), std::move(jsonBody));
    const nlohmann::json found = co_await std::move(looking);
    co_return toQt(found);
  };
}

LocalAICompanionComposition::LocalAICompanionComposition(Context context) : ai_(context.localAI) {
  const LocalAIParts& ai = context.localAI;
  SystemLocalCLIService& agents = ai.agents;
  coordinator_ = std::make_unique<LocalAIGenerationCoordinator>(LocalAIGenerationCoordinator::Dependencies{
      context.defaults, std::move(context.searchCachedBookmarks), ai.lmStudio, agents, ai.onDevice});
  backgroundAI_ = std::make_unique<MivoBackgroundAIService>(MivoBackgroundAIService::Dependencies{
      context.defaults, ai.lmStudio, agents, ai.onDevice,
      [&agents](OutsideWaits::Ref callerWaits) -> QCoro::Task<void> {
        agents.refresh();
        // With no detection running there is no signal to wait for, so the callback returns at
        // once instead of suspending.
        if (!agents.isRefreshing()) co_return;
        // Ends when this detection has published its statuses, or its caller or the agents go first.
        if (co_await signalOrEnd(agents, &SystemLocalCLIService::refreshed, {callerWaits, waitsOf(agents)}) ==
            SignalWait::ended)
          throw ServiceClosed();
      },
      [&agents](const QString& id) {
        // An unknown id and a known agent without a version both give an empty string.
        for (const auto& status : agents.statuses())
          if (status.id == id) return status.version.value_or(QString());
        return QString();
      },
      [&status = ai.modelStatus] { return status.snapshot().installedVersion; },
      std::move(context.selfHosted), nullptr});
  // A changed provider, address or access switch is checked at once.
  QObject::connect(&ai.settings, &LocalAISettingsModel::launchSettingsChanged, backgroundAI_.get(),
                   &MivoBackgroundAIService::settingsChanged);
  // The pane's "Provider status" is this service's verdict.
  ai.settings.setBackgroundAI(backgroundAI_.get());
}

// The body runs before the members are destroyed, so the settings model drops its pointer while
// the service still exists.
LocalAICompanionComposition::~LocalAICompanionComposition() { ai_.settings.setBackgroundAI(nullptr); }

// The steps keep references to the service this object owns, so it must outlive their last run.
void LocalAICompanionComposition::registerWith(AppLifecycle& lifecycle) {
  MivoBackgroundAIService& service = *backgroundAI_;
  lifecycle.registerStep(LaunchStep::backgroundAI, [&service] { service.start(); });
  lifecycle.registerStep(LaunchStep::onDeviceModelStatus,
                         [&status = ai_.modelStatus] { status.startObserving(); });
  lifecycle.registerStep(LaunchStep::resumeModelDownload, [&models = ai_.models] {
    // Dropping a QFuture neither waits for its work nor cancels it, so the launch step does not
    // wait for the download to finish.
    QFuture<void> resuming = models.resumeDownloadIfNeeded();  // runs on the manager's thread
    Q_UNUSED(resuming);
  });
  lifecycle.registerStep(ActivationStep::providerHealth, [&service] { service.refresh(); });
  lifecycle.registerStep(TerminationStep::backgroundAI, [&service] { service.stop(); });
}

}  // namespace mivo
