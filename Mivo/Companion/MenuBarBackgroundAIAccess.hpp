// MenuBarBackgroundAIAccess: the popover's background AI access over the Local AI settings (the
// switch, "localAI.companionEnabled", the provider and the chosen command-line agent), the
// background AI service (the provider's verdict, told as "Ready", "Unavailable", "Checking" or
// "Background off"; always "Background off" while the switch is off) and the companion host (the
// paired phone's connection). Main thread.
#pragma once

#include <QObject>

#include "Capture/MenuBarPorts.hpp"

namespace mivo {

class CompanionPairingHost;
class LocalAISettingsModel;
class MivoBackgroundAIService;
class SystemLocalCLIService;

class MenuBarBackgroundAIAccess : public QObject, public MenuBarCompanionAccess {
  Q_OBJECT
 public:
  MenuBarBackgroundAIAccess(LocalAISettingsModel& settings, MivoBackgroundAIService& service,
                            SystemLocalCLIService& agents, CompanionPairingHost& host,
                            QObject* parent = nullptr);

  bool isEnabled() const override;
  // The settings tell the service, which checks the provider again.
  void setEnabled(bool on) override;
  QString healthText() const override;
  QString healthKind() const override;
  QString healthDetail() const override;
  void refresh() override;
  QString provider() const override;
  void setProvider(const QString& provider) override;
  QVariantList agents() const override;
  QString selectedAgent() const override;
  void chooseAgent(const QString& id) override;
  QString phoneState() const override;
  void setObserver(std::function<void()> changed) override { observer_ = std::move(changed); }

 private:
  LocalAISettingsModel& settings_;
  MivoBackgroundAIService& service_;
  SystemLocalCLIService& agents_;
  CompanionPairingHost& host_;
  std::function<void()> observer_;
};

}  // namespace mivo
