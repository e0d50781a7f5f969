// The Local AI settings: which provider answers the computer's background work (LM Studio, the
// selected command-line agent or the on-device model), the LM Studio address and model with a
// connection test (an address the client refuses is said so), the provider's status, the voice
// commands' engine, and the command-line agents (statuses, choice, extra search folders,
// refresh and test launch). Writes the stored settings and says when the
// server's AI endpoint may have changed. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "LocalAI/VoiceTranscription.hpp"

namespace mivo {

class MivoBackgroundAIService;

class LMStudioService;
class LocalAICompanion;
class OnDeviceModel;

class LocalAISettingsModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(LocalAISettings)
  QML_SINGLETON
  Q_PROPERTY(QString provider READ provider WRITE setProvider NOTIFY providerChanged)
  Q_PROPERTY(
      bool companionEnabled READ companionEnabled WRITE setCompanionEnabled NOTIFY companionEnabledChanged)
  Q_PROPERTY(QString baseURL READ baseURL WRITE setBaseURL NOTIFY baseURLChanged)
  // Why the client refuses the stored address (plain http off this machine, not a web
  // address); empty when it is usable.
  Q_PROPERTY(QString baseURLRefusal READ baseURLRefusal NOTIFY baseURLRefusalChanged)
  Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
  Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
  Q_PROPERTY(QStringList availableModels READ availableModels NOTIFY availableModelsChanged)
  // "First available model" and then the listed models; the index of the stored choice.
  Q_PROPERTY(QStringList modelChoices READ modelChoices NOTIFY modelChoicesChanged)
  Q_PROPERTY(int modelChoiceIndex READ modelChoiceIndex NOTIFY modelChoiceIndexChanged)
  Q_PROPERTY(QString providerStatus READ providerStatus NOTIFY providerStatusChanged)
  // The background AI service's verdict once it is handed over: "ready", "unavailable", "off" or
  // "checking"; until then the companion's own answer.
  Q_PROPERTY(QString providerHealth READ providerHealth NOTIFY providerHealthChanged)
  Q_PROPERTY(bool selfHosted READ selfHosted NOTIFY selfHostedChanged)
  Q_PROPERTY(QString cliName READ cliName NOTIFY cliNameChanged)
  Q_PROPERTY(QString onDeviceStatus READ onDeviceStatus NOTIFY onDeviceStatusChanged)
  // The command-line agents.
  Q_PROPERTY(QVariantList agentRows READ agentRows NOTIFY agentRowsChanged)
  Q_PROPERTY(bool refreshingAgents READ refreshingAgents NOTIFY refreshingAgentsChanged)
  Q_PROPERTY(bool testingAgent READ testingAgent NOTIFY testingAgentChanged)
  Q_PROPERTY(QString agentTestMessage READ agentTestMessage NOTIFY agentTestMessageChanged)
  Q_PROPERTY(
      QString extraPathEntries READ extraPathEntries WRITE setExtraPathEntries NOTIFY extraPathEntriesChanged)
  // The voice commands' engine: the picker's labels, the choice read when the pane was shown
  // (an unknown stored value shows as Automatic and stays stored) and its detail.
  Q_PROPERTY(QStringList transcriptionLabels READ transcriptionLabels CONSTANT)
  Q_PROPERTY(int transcriptionIndex READ transcriptionIndex NOTIFY transcriptionIndexChanged)
  Q_PROPERTY(QString transcriptionDetail READ transcriptionDetail NOTIFY transcriptionDetailChanged)

 public:
  static LocalAISettingsModel* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<LocalAISettingsModel>(engine);
  }

  LocalAISettingsModel(UserDefaults& defaults, LMStudioService& lmStudio, SystemLocalCLIService& agents,
                       OnDeviceModel& onDevice, LocalAICompanion& companion, QObject* parent = nullptr);

  QString provider() const;
  void setProvider(const QString& provider);
  bool companionEnabled() const;
  void setCompanionEnabled(bool enabled);
  // The address in the field: one typed and refused while the pane shows it, else the stored one.
  QString baseURL() const;
  // Stores a usable address; one that would be refused (by this application or the server) is
  // kept in the field with its refusal and never stored.
  void setBaseURL(const QString& url);
  QString baseURLRefusal() const;
  QString model() const;
  void setModel(const QString& model);
  bool isTesting() const { return testing_; }
  QString statusMessage() const { return statusMessage_; }
  QStringList availableModels() const { return availableModels_; }
  QString providerStatus() const;
  QString providerHealth() const;
  QStringList modelChoices() const {
    return QStringList{QStringLiteral("First available model")} + availableModels_;
  }
  int modelChoiceIndex() const { return static_cast<int>(availableModels_.indexOf(model())) + 1; }
  Q_INVOKABLE void chooseModel(int index) {
    setModel(index <= 0 || index > availableModels_.size() ? QString() : availableModels_.at(index - 1));
  }
  bool selfHosted() const;
  QString cliName() const;
  QString onDeviceStatus() const;
  QVariantList agentRows() const { return agents_.statusRows(); }
  bool refreshingAgents() const { return agents_.isRefreshing(); }
  bool testingAgent() const { return agents_.isTesting(); }
  QString agentTestMessage() const { return agents_.testMessage(); }
  QString extraPathEntries() const { return agents_.extraPathEntries(); }
  void setExtraPathEntries(const QString& entries) { agents_.setExtraPathEntries(entries); }
  Q_INVOKABLE void chooseAgent(const QString& id) { agents_.setSelectedProviderID(id); }
  Q_INVOKABLE void refreshAgents() { agents_.refresh(); }
  Q_INVOKABLE void testAgent() { agents_.testSelectedProvider(); }

  QStringList transcriptionLabels() const;
  int transcriptionIndex() const { return static_cast<int>(transcription_); }
  QString transcriptionDetail() const;
  // Stores the engine at `index` of the labels; the same choice again writes nothing.
  Q_INVOKABLE void chooseTranscription(int index);
  // A new pane: the engine is read again and the provider's health probed afresh.
  Q_INVOKABLE void paneShown();
  // The service whose health the "Provider status" row shows; none to stop following it.
  void setBackgroundAI(MivoBackgroundAIService* service);

  // Lists LM Studio's models; a second press while one runs does nothing. An address the
  // client refuses is reported without a request.
  Q_INVOKABLE void testConnection();

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void providerChanged();
  void companionEnabledChanged();
  void baseURLChanged();
  void baseURLRefusalChanged();
  void modelChanged();
  void isTestingChanged();
  void statusMessageChanged();
  void availableModelsChanged();
  void modelChoicesChanged();
  void modelChoiceIndexChanged();
  void providerStatusChanged();
  void providerHealthChanged();
  void selfHostedChanged();
  void cliNameChanged();
  void onDeviceStatusChanged();
  void agentRowsChanged();
  void refreshingAgentsChanged();
  void testingAgentChanged();
  void agentTestMessageChanged();
  void extraPathEntriesChanged();
  void transcriptionIndexChanged();
  void transcriptionDetailChanged();
  // A setting the server's launch depends on changed (provider, address, switch).
  void launchSettingsChanged();

 private:
  static QCoro::Task<void> listModels(QPointer<LocalAISettingsModel> self);
  UserDefaults& defaults_;
  LMStudioService& lmStudio_;
  SystemLocalCLIService& agents_;
  OnDeviceModel& onDevice_;
  LocalAICompanion& companion_;
  MivoBackgroundAIService* backgroundAI_ = nullptr;
  bool testing_ = false;
  QString statusMessage_;
  std::optional<QString> refusedBaseURL_;  // typed, refused, not stored
  QStringList availableModels_;
  VoiceTranscriptionProvider transcription_ = VoiceTranscriptionProvider::automatic;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
