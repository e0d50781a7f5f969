// The popover's seams to services that live outside the capture area and may be missing on a
// machine: the voice-memo recorder, hold-to-talk voice commands and the phone's background AI
// access. The composition root hands the popover the ones that exist; each section shows its
// place without controls while its service is missing. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

namespace mivo {

// Records a voice memo and hands the finished file to the capture service.
class MenuBarVoiceMemos {
 public:
  virtual ~MenuBarVoiceMemos() = default;
  virtual bool isRecording() const = 0;
  virtual std::optional<QString> errorMessage() const = 0;
  virtual double elapsedSeconds() const = 0;
  virtual QCoro::Task<void> startRecording() = 0;
  virtual QCoro::Task<void> stopAndSave() = 0;
  // Called after every change of the values above.
  virtual void setObserver(std::function<void()> changed) = 0;
};

// Hold-to-talk voice commands.
class MenuBarVoiceCommands {
 public:
  virtual ~MenuBarVoiceCommands() = default;
  virtual bool hotKeysAvailable() const = 0;
  virtual bool playsChirps() const = 0;
  virtual void setPlaysChirps(bool on) = 0;
  // Who understands the commands: the cloud service or this computer's AI. The choice is offered
  // only while the library is not self-hosted; a self-hosted one always routes locally.
  virtual bool offersRouterChoice() const = 0;
  virtual bool routesLocally() const = 0;
  virtual void setRoutesLocally(bool local) = 0;
  virtual void setObserver(std::function<void()> changed) = 0;
};

// Background AI access for the paired phone.
class MenuBarCompanionAccess {
 public:
  virtual ~MenuBarCompanionAccess() = default;
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool on) = 0;
  // "Ready", "Unavailable", "Background off" or "Checking".
  virtual QString healthText() const = 0;
  // The provider's verdict, "ready", "unavailable", "off" or "checking", and its words: the
  // verdict's own message, "Background access is off" or "Checking connection…".
  virtual QString healthKind() const = 0;
  virtual QString healthDetail() const = 0;
  virtual void refresh() = 0;
  // The provider behind the access: "lmStudio", "selectedCLI" or "onDevice".
  virtual QString provider() const = 0;
  virtual void setProvider(const QString& provider) = 0;
  // The command-line agents, {"id", "name"} in table order, and the chosen one's id.
  virtual QVariantList agents() const = 0;
  virtual QString selectedAgent() const = 0;
  virtual void chooseAgent(const QString& id) = 0;
  // The paired phone's connection: "stopped", "needsPairing", "connecting", "waitingForPeer",
  // "connected" or "failed".
  virtual QString phoneState() const = 0;
  virtual void setObserver(std::function<void()> changed) = 0;
};

}  // namespace mivo
