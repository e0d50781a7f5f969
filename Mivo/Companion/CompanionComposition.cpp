/*
 * Builds the companion host and ties it to the services that start, stop or use it. The
 * constructor first creates the host, then hands it to the background AI service, the shell's
 * hooks, the settings signal and the activation step, and last builds the two objects that hold a
 * reference to it. The self-hosted check is made each time the switch or the activation step would
 * start the host, so a changed backend mode counts without rebuilding.
 */
#include "Companion/CompanionComposition.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>

#include "Companion/CompanionRules.hpp"
#include "Companion/MenuBarBackgroundAIAccess.hpp"
#include "Companion/MivoCompanionHost.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QmlInstance.hpp"
#include "LocalAI/Companion/LocalAICompanionComposition.hpp"
#include "LocalAI/CompanionPairingSettings.hpp"
#include "LocalAI/LocalAIComposition.hpp"
#include "LocalAI/LocalAISettingsModel.hpp"
#include "Shell/ShellComposition.hpp"

namespace mivo {

CompanionComposition::CompanionComposition(Context context)
    : backgroundAI_(context.companion.backgroundAI()), shell_(context.shell) {
  DataComposition& data = context.data;
  ShellComposition& shell = context.shell;
  UserDefaults& defaults = data.defaults();
  // The values are matched to the members by position, so their order must follow the struct.
  // localPeers_ is declared before host_ and therefore outlives it.
  MivoCompanionHost::Dependencies dependencies{
      shell.identity(),
      data.keychain(),
      defaults,
      data.pool(),
      context.companion.coordinator(),
      context.localAI.systemLocalCLI(),
      localPeers_,
      companionAppVersion(QCoreApplication::applicationVersion().isEmpty()
                              ? std::nullopt
                              : std::optional<QString>(QCoreApplication::applicationVersion())),
      QSysInfo::machineHostName()};
  // Lies in the data folder, so the ids of opened envelopes survive a restart.
  dependencies.envelopeLedgerPath =
      QDir(data.dataFolder()).filePath(QString::fromLatin1(kCompanionEnvelopeLedgerFile));
  host_ = std::make_unique<MivoCompanionHost>(std::move(dependencies));
  host_->setBackgroundAI(&context.companion.backgroundAI());
  context.companion.backgroundAI().setHost(host_.get());
  // The hooks hold a plain reference to the host, not to the unique_ptr, which is why the
  // destructor has to clear them.
  shell.setCompanionHooks({[&host = *host_] { host.stop(MivoCompanionHost::State{}); },
                           [&host = *host_] { host.queueAttachmentPurge(); },
                           [&host = *host_](std::optional<QString> accountID) {
                             QCoro::Task<void> rebinding = host.handleAccountChange(std::move(accountID));
                             Q_UNUSED(rebinding);  // runs on by itself
                           }});
  // The Local AI pane's access switch starts or stops the host; with the self-host server the
  // host, which needs the cloud's relay, stays stopped.
  LocalAISettingsModel& settings = context.localAI.settings();
  // With the host as context object, Qt drops the connection when the host is destroyed, so the
  // captured reference is not used after that.
  QObject::connect(&settings, &LocalAISettingsModel::launchSettingsChanged, host_.get(),
                   [&host = *host_, &settings, &defaults, was = settings.companionEnabled()]() mutable {
                     // The signal also covers other launch settings, so the last seen value
                     // decides whether the access switch itself changed.
                     const bool now = settings.companionEnabled();
                     if (now == was) return;
                     // Updated before the self-hosted return, so switching on there is remembered:
                     // was becomes true, and switching off later still differs and reaches
                     // setEnabled(false).
                     was = now;
                     if (now && isSelfHostedBackend(defaults)) return;
                     host.setEnabled(now);
                   });
  shell.lifecycle().registerStep(ActivationStep::companionHost, [&host = *host_, &defaults] {
    if (!isSelfHostedBackend(defaults)) host.restartIfIdle();
  });
  // Both objects below refer to the host. They are declared after host_, so they are destroyed
  // before it.
  pairing_ = std::make_unique<CompanionPairingSettings>(*host_);
  menuBarAccess_ = std::make_unique<MenuBarBackgroundAIAccess>(settings, context.localAI.backgroundAI(),
                                                               context.localAI.systemLocalCLI(), *host_);
}

// The background AI service and the shell outlive the host they were handed.
CompanionComposition::~CompanionComposition() {
  // The destructor body runs before the members are destroyed, so the service and the shell let go
  // while the host still exists.
  backgroundAI_.setHost(nullptr);
  shell_.setCompanionHooks({});
}

void CompanionComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *pairing_); }

}  // namespace mivo
