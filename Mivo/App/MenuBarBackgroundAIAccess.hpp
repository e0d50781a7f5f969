// MenuBarBackgroundAIAccess: the popover's background AI access over the Local AI settings (the
// switch, "localAI.companionEnabled") and the background AI service (the provider's verdict,
// told as "Ready", "Unavailable", "Checking" or "Background off"; always "Background off" while
// the switch is off). Main thread.
#pragma once

#include <QObject>

#include "Capture/MenuBarPorts.hpp"

namespace mivo {

class LocalAISettingsModel;
class MivoBackgroundAIService;

class MenuBarBackgroundAIAccess : public QObject, public MenuBarCompanionAccess {
  Q_OBJECT
 public:
  MenuBarBackgroundAIAccess(LocalAISettingsModel& settings, MivoBackgroundAIService& service,
                            QObject* parent = nullptr);

  bool isEnabled() const override;
  // The settings tell the service, which checks the provider again.
  void setEnabled(bool on) override;
  QString healthText() const override;
  void refresh() override;
  void setObserver(std::function<void()> changed) override { observer_ = std::move(changed); }

 private:
  LocalAISettingsModel& settings_;
  MivoBackgroundAIService& service_;
  std::function<void()> observer_;
};

}  // namespace mivo
