/*
 * Turns the settings' switch and the provider's health into one state for the popover, and funnels
 * changes of either into a single observer call.
 */
#include "App/MenuBarBackgroundAIAccess.hpp"

#include "LocalAI/Companion/MivoBackgroundAIService.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"

namespace mivo {

MenuBarBackgroundAIAccess::MenuBarBackgroundAIAccess(LocalAISettingsModel& settings,
                                                     MivoBackgroundAIService& service, QObject* parent)
    : QObject(parent), settings_(settings), service_(service) {
  // The observer is looked up at each change, so it may be set or replaced after construction, and
  // an empty one is skipped.
  const auto notify = [this] {
    if (observer_) observer_();
  };
  connect(&settings_, &LocalAISettingsModel::changed, this, notify);
  connect(&service_, &MivoBackgroundAIService::providerHealthChanged, this, notify);
}

bool MenuBarBackgroundAIAccess::isEnabled() const { return settings_.companionEnabled(); }

void MenuBarBackgroundAIAccess::setEnabled(bool on) { settings_.setCompanionEnabled(on); }

QString MenuBarBackgroundAIAccess::healthText() const {
  // The switch is asked first, so a verdict the service still holds, such as ready, is not shown
  // once the switch is off.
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

void MenuBarBackgroundAIAccess::refresh() { service_.refresh(); }

}  // namespace mivo
