// MivoBackgroundAIService: background AI access for requests that do not come from the computer's own
// windows (the paired phone, voice commands): whether it is on ("localAI.companionEnabled"),
// which provider answers ("localAI.companionProvider") and a health verdict for that provider,
// refreshed every 20 seconds while the service runs, on every settings change and on demand.
// Starting the service starts the companion host (when there is one and the backend is not the
// self-host server); stopping it stops the host. A refresh waiting for the agents' detection ends
// when the service stops (the quit's step) or goes, inside that end, with no verdict. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "Data/OutsideWaits.hpp"
#include "LocalAI/Companion/CompanionRecords.hpp"

namespace mivo {

class UserDefaults;
class LMStudioService;
class LocalCLIService;
class OnDeviceModel;

class MivoBackgroundAIService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString healthText READ healthText NOTIFY providerHealthChanged)
  Q_PROPERTY(bool providerReady READ providerReady NOTIFY providerHealthChanged)
  Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)

 public:
  struct ProviderHealth {
    enum class Kind { ready, unavailable, off, checking };
    Kind kind = Kind::off;
    QString message;  // ready and unavailable only
    bool operator==(const ProviderHealth&) const = default;
  };
  // "ready", "unavailable", "checking" or "off": the kind as views and the menu bar name it.
  static QString healthKindName(ProviderHealth::Kind kind);

  struct Dependencies {
    UserDefaults& defaults;
    LMStudioService& lmStudio;
    LocalCLIService& localCLI;
    OnDeviceModel& onDevice;
    // Detects the agents again; returns when the detection (or the one already running) ended.
    // Throws ServiceClosed when `callerWaits` (the caller's owner's) end first.
    std::function<QCoro::Task<void>(OutsideWaits::Ref callerWaits)> refreshAgents;
    // The detected version text of an agent; empty when none.
    std::function<QString(const QString& id)> agentVersion;
    // The installed on-device model version; none when unknown.
    std::function<std::optional<QString>()> onDeviceVersion;
    std::function<bool()> selfHosted;
    CompanionHostControl* host = nullptr;  // none: no companion host on this machine
  };
  static constexpr int kMonitorIntervalMs = 20'000;

  explicit MivoBackgroundAIService(Dependencies dependencies, QObject* parent = nullptr);
  ~MivoBackgroundAIService() override;

  // The companion host, once the composition root built it; none: no host.
  void setHost(CompanionHostControl* host) { deps_.host = host; }

  ProviderHealth providerHealth() const { return health_; }
  // "Background access is off", "Checking connection…" or the verdict's message.
  QString healthText() const;
  bool providerReady() const { return health_.kind == ProviderHealth::Kind::ready; }
  bool isRunning() const { return running_; }

  // Does nothing while running. Otherwise starts the companion host (not in self-host mode)
  // and the monitor, whose first refresh runs at once.
  void start();
  void stop();
  // Recomputes the verdict. A probe's result is dropped when the provider or the access setting
  // changed while it ran.
  QCoro::Task<void> refreshProviderHealth();
  // Starts a refresh and returns. Coalesced: while one runs, later calls leave one pending
  // refresh, which starts when the running one ends.
  Q_INVOKABLE void refresh();
  // A setting may have changed: refreshes when the access switch, the provider, the chosen
  // agent or LM Studio's address changed since the last look (always for the on-device model).
  void settingsChanged();

 Q_SIGNALS:
  void providerHealthChanged();
  void runningChanged();

 private:
  bool companionEnabled() const;
  QString watchedSettings() const;
  void setHealth(ProviderHealth health);

  Dependencies deps_;
  ProviderHealth health_;
  bool running_ = false;
  QString lastWatched_;
  bool refreshRunning_ = false;
  bool refreshPending_ = false;
  QTimer monitor_;
  // The refreshes' waits, ended by a stop (and new ones made) and by the destruction.
  std::unique_ptr<OutsideWaits> waits_ = std::make_unique<OutsideWaits>();
};

}  // namespace mivo
