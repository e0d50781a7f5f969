/*
 * Keeps one health verdict for the provider that answers background AI requests, and starts and
 * stops the companion host alongside it. Timer ticks and setting changes lead to refresh(), which
 * runs one loop of probes at a time; each pass calls refreshProviderHealth(), and the answer
 * reaches the views through setHealth(). start() and stop() share the monitor timer, the running
 * flag and the waits object, whose end releases a probe parked on agent detection. A probe may
 * suspend, so the access switch and the chosen provider are read again before a late answer is
 * published.
 */
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"

#include <QPointer>
#include <utility>

#include "Ask/LocalEngines.hpp"
#include "Data/CountText.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {

// off leaves the switch and shares the last return, so a value outside the enum also reads as
// "off".
QString MivoBackgroundAIService::healthKindName(ProviderHealth::Kind kind) {
  switch (kind) {
    case ProviderHealth::Kind::ready:
      return QStringLiteral("ready");
    case ProviderHealth::Kind::unavailable:
      return QStringLiteral("unavailable");
    case ProviderHealth::Kind::checking:
      return QStringLiteral("checking");
    case ProviderHealth::Kind::off:
      break;
  }
  return QStringLiteral("off");
}

MivoBackgroundAIService::MivoBackgroundAIService(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  monitor_.setInterval(kMonitorIntervalMs);
  connect(&monitor_, &QTimer::timeout, this, &MivoBackgroundAIService::refresh);
}

// This body runs before the members are destroyed, so a refresh parked on detection can leave
// through ServiceClosed while the fields it uses still exist.
MivoBackgroundAIService::~MivoBackgroundAIService() { waits_->end(); }

QString MivoBackgroundAIService::healthText() const {
  switch (health_.kind) {
    case ProviderHealth::Kind::off:
      return QStringLiteral("Background access is off");
    case ProviderHealth::Kind::checking:
      return QStringLiteral("Checking connection\u2026");
    case ProviderHealth::Kind::ready:
    case ProviderHealth::Kind::unavailable:
      return health_.message;
  }
  return {};
}

bool MivoBackgroundAIService::companionEnabled() const {
  // A switch for which readBool() gives no value counts as off.
  return selfhost::readBool(deps_.defaults, QString::fromLatin1(kCompanionEnabledKey)).value_or(false);
}

void MivoBackgroundAIService::setHealth(ProviderHealth health) {
  // Equality covers kind and message: a new version text under an unchanged ready still notifies,
  // while setting off twice emits once.
  if (health == health_) return;
  health_ = std::move(health);
  Q_EMIT providerHealthChanged();
}

void MivoBackgroundAIService::start() {
  if (monitor_.isActive()) return;
  running_ = true;
  Q_EMIT runningChanged();
  // An unset selfHosted counts as not self-hosted, so the host starts.
  if (deps_.host && !(deps_.selfHosted && deps_.selfHosted())) deps_.host->start();
  monitor_.start();
  // The timer's first timeout comes a full interval (20 seconds) after its start, so the first
  // verdict has to be asked for here.
  refresh();
}

void MivoBackgroundAIService::stop() {
  monitor_.stop();
  // Remembered so that a repeated stop() emits no second runningChanged, although the rest of the
  // teardown runs again.
  const bool wasRunning = running_;
  running_ = false;
  if (wasRunning) Q_EMIT runningChanged();
  // A refresh still waiting ends here, with no verdict over the one of a stopped service.
  refreshPending_ = false;
  // The new waits are in place before the old ones end, because ending them can resume a coroutine
  // inside this call. A refresh begun after the stop then gets waits that have not ended.
  std::exchange(waits_, std::make_unique<OutsideWaits>())->end();
  setHealth({});
  if (deps_.host) deps_.host->stop();
}

void MivoBackgroundAIService::refresh() {
  if (refreshRunning_) {
    // One flag, not a count: a tick and two setting changes during the same probe lead to a single
    // extra pass.
    refreshPending_ = true;
    return;
  }
  refreshRunning_ = true;
  // self is a parameter, not a capture: the coroutine frame copies its parameters, while captures
  // live in the lambda object, which is gone once refresh() returns.
  auto run = [](QPointer<MivoBackgroundAIService> self) -> QCoro::Task<void> {
    while (self) {
      // Cleared before the probe, so a request that comes in while it runs is kept for the next
      // pass.
      self->refreshPending_ = false;
      QCoro::Task<void> refreshing = self->refreshProviderHealth();
      co_await std::move(refreshing);
      if (!self || !self->refreshPending_) break;
    }
    if (self) self->refreshRunning_ = false;
  };
  QCoro::Task<void> running = run(QPointer(this));
  Q_UNUSED(running);  // runs on by itself
}

void MivoBackgroundAIService::settingsChanged() {
  // Only a change of what the verdict depends on counts: a detection that merely published its
  // statuses would otherwise start the next one.
  const QString watched = watchedSettings();
  // The on-device model's readiness is not among the watched settings, so an equal snapshot says
  // nothing about it.
  if (watched == lastWatched_ &&
      configuredCompanionProvider(deps_.defaults) != MivoCompanionProvider::onDevice)
    return;
  lastWatched_ = watched;
  refresh();
}

// A missing key reads as empty, so unset and empty compare equal. Even four empty values join to
// three line feeds, which differs from the empty lastWatched_ at construction, so the first
// settingsChanged() refreshes.
QString MivoBackgroundAIService::watchedSettings() const {
  QStringList values;
  for (const char* key : {kCompanionEnabledKey, kCompanionProviderKey, LocalCLIService::kSelectedProviderKey,
                          kLMStudioBaseURLKey})
    values << deps_.defaults.string(QString::fromLatin1(key)).value_or(QString());
  return values.join(QLatin1Char('\n'));
}

// Disabled access gives off without a probe. Otherwise checking is published before the provider
// is asked, and its answer replaces it; the LM Studio and agent branches may suspend in between,
// the on-device one does not.
QCoro::Task<void> MivoBackgroundAIService::refreshProviderHealth() {
  using Kind = ProviderHealth::Kind;
  if (!companionEnabled()) {
    setHealth({});
    co_return;
  }
  const MivoCompanionProvider provider = configuredCompanionProvider(deps_.defaults);
  setHealth({Kind::checking, {}});
  // Turns null if this object is destroyed during a wait; stillWanted() tests it before touching
  // the settings.
  QPointer<MivoBackgroundAIService> self(this);
  // A probe's answer counts only while the same provider is chosen and access is still on.
  const auto stillWanted = [&self, provider] {
    return self && self->companionEnabled() && configuredCompanionProvider(self->deps_.defaults) == provider;
  };
  switch (provider) {
    case MivoCompanionProvider::lmStudio: {
      ProviderHealth health;
      try {
        QCoro::Task<std::vector<QString>> listing = deps_.lmStudio.listModels();
        std::vector<QString> models;
        // Caught in an inner block so that a closed service cannot end up in the handlers below as
        // an unavailable verdict.
        try {
          models = co_await std::move(listing);
        } catch (const ServiceClosed&) {
          co_return;  // the client went first: a stop, with no health to tell
        }
        const auto n = std::ssize(models);
        health =
            n > 0 ? ProviderHealth{Kind::ready,
                                   QStringLiteral("Connected \u00B7 ") +
                                       countedText(n, QStringLiteral("model"), QStringLiteral("models"))}
                  : ProviderHealth{Kind::unavailable, QStringLiteral("Server ready, but no model is loaded")};
      } catch (const ServiceError& error) {
        health = {Kind::unavailable, error.userMessage()};
      } catch (const std::exception& error) {
        health = {Kind::unavailable, failureSentence(error)};
      }
      if (stillWanted()) self->setHealth(std::move(health));
      co_return;
    }
    case MivoCompanionProvider::selectedCLI: {
      // Without refreshAgents the verdict rests on the status the CLI service already holds.
      if (deps_.refreshAgents) {
        QCoro::Task<void> detecting = deps_.refreshAgents(waits_->ref());
        try {
          co_await std::move(detecting);
        } catch (const ServiceClosed&) {
          co_return;  // stopped, or gone: no verdict to tell
        }
      }
      // Once this passes, the object exists and nothing below suspends, so members can be used
      // directly.
      if (!stillWanted()) co_return;
      // Read after the detection, so an agent chosen during the wait is the one judged.
      const LocalCLIProvider tool = deps_.localCLI.selectedProvider();
      const auto status = deps_.localCLI.status(tool.id);
      if (status && status->available) {
        // A version of nothing but spaces trims to empty and falls back to the general text.
        const QString version = deps_.agentVersion ? deps_.agentVersion(tool.id).trimmed() : QString();
        setHealth({Kind::ready, version.isEmpty() ? QStringLiteral("Ready in background") : version});
      } else {
        setHealth({Kind::unavailable, tool.name + QStringLiteral(" is not available")});
      }
      co_return;
    }
    case MivoCompanionProvider::onDevice: {
      if (deps_.onDevice.isReady()) {
        const std::optional<QString> version = deps_.onDeviceVersion ? deps_.onDeviceVersion() : std::nullopt;
        setHealth({Kind::ready, version && !version->isEmpty() ? QStringLiteral("Ready \u00B7 ") + *version
                                                               : QStringLiteral("Ready on this computer")});
      } else {
        const QString reason = deps_.onDevice.unavailableReason().value_or(QString());
        setHealth({Kind::unavailable,
                   reason.isEmpty() ? QStringLiteral("The on-device model is not ready") : reason});
      }
      co_return;
    }
  }
}

}  // namespace mivo
