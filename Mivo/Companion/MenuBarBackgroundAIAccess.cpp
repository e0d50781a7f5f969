/*
 * Gives the menu bar popover one view over four objects: the settings, the background service, the
 * command-line agents and the pairing host. It keeps no copy of their state; getters read it
 * afresh on each call, and changes go to the settings or the service. Signals from all four end in
 * the one observer, which gets no detail and has to read again what it shows.
 */
#include "Companion/MenuBarBackgroundAIAccess.hpp"

#include "LocalAI/Companion/CompanionPairingHost.hpp"
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"

namespace mivo {

// The four objects are held by reference and must outlive this one. The connections use this
// object as context, so they end with it.
MenuBarBackgroundAIAccess::MenuBarBackgroundAIAccess(LocalAISettingsModel& settings,
                                                     MivoBackgroundAIService& service,
                                                     SystemLocalCLIService& agents,
                                                     CompanionPairingHost& host, QObject* parent)
    : QObject(parent), settings_(settings), service_(service), agents_(agents), host_(host) {
  const auto notify = [this] {
    // A signal may arrive before setObserver was called, or after it was given an empty function;
    // calling an empty std::function would throw.
    if (observer_) observer_();
  };
  connect(&settings_, &LocalAISettingsModel::changed, this, notify);
  connect(&service_, &MivoBackgroundAIService::providerHealthChanged, this, notify);
  connect(&agents_, &LocalCLIService::statusesChanged, this, notify);
  connect(&agents_, &LocalCLIService::selectedProviderChanged, this, notify);
  connect(&host_, &CompanionPairingHost::changed, this, notify);
}

bool MenuBarBackgroundAIAccess::isEnabled() const { return settings_.companionEnabled(); }

void MenuBarBackgroundAIAccess::setEnabled(bool on) { settings_.setCompanionEnabled(on); }

QString MenuBarBackgroundAIAccess::healthText() const {
  // The switch is asked first, so a "Ready" verdict still held by the service is not shown while
  // access is off.
  if (!isEnabled()) return QStringLiteral("Background off");
  using Kind = MivoBackgroundAIService::ProviderHealth::Kind;
  switch (service_.providerHealth().kind) {
    case Kind::ready:
      return QStringLiteral("Ready");
    case Kind::unavailable:
      return QStringLiteral("Unavailable");
    case Kind::checking:
      return QStringLiteral("Checking");
    case Kind::off:
      break;
  }
  return QStringLiteral("Background off");
}

// Unlike healthText, this passes on the service's verdict without asking the switch, so the two
// can differ while access is off.
QString MenuBarBackgroundAIAccess::healthKind() const {
  return MivoBackgroundAIService::healthKindName(service_.providerHealth().kind);
}

QString MenuBarBackgroundAIAccess::healthDetail() const { return service_.healthText(); }

void MenuBarBackgroundAIAccess::refresh() { service_.refresh(); }

QString MenuBarBackgroundAIAccess::provider() const { return settings_.provider(); }

void MenuBarBackgroundAIAccess::setProvider(const QString& provider) { settings_.setProvider(provider); }

QVariantList MenuBarBackgroundAIAccess::agents() const {
  QVariantList rows;
  for (const QVariant& row : agents_.statusRows()) {
    const QVariantMap status = row.toMap();
    // Only id and name are passed on; other fields of a status row stay behind. A row without one
    // of them yields an invalid QVariant for it.
    rows << QVariantMap{{QStringLiteral("id"), status.value(QStringLiteral("id"))},
                        {QStringLiteral("name"), status.value(QStringLiteral("name"))}};
  }
  return rows;
}

QString MenuBarBackgroundAIAccess::selectedAgent() const { return agents_.selectedProviderID(); }

// The choice is written through the settings, while selectedAgent reads it from the agents
// service.
void MenuBarBackgroundAIAccess::chooseAgent(const QString& id) { settings_.chooseAgent(id); }

QString MenuBarBackgroundAIAccess::phoneState() const {
  using State = CompanionPairingHost::RemoteState;
  // Without a default branch the compiler can warn when a new state is added; such a state would
  // be told as "stopped" until it has its own case.
  switch (host_.remoteState()) {
    case State::needsPairing:
      return QStringLiteral("needsPairing");
    case State::connecting:
      return QStringLiteral("connecting");
    case State::waitingForPeer:
      return QStringLiteral("waitingForPeer");
    case State::connected:
      return QStringLiteral("connected");
    case State::failed:
      return QStringLiteral("failed");
    case State::stopped:
      break;
  }
  return QStringLiteral("stopped");
}

}  // namespace mivo
