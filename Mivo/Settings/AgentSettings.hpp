// AgentSettings: the command-line agent block of the AI & CLI section over the agent service:
// the agents found (the chosen one first, with its test), the model for the chosen agent
// ("localCLI.selectedModel", "default" when missing; never checked against the choices), the
// agents to install with their install pages, rescanning, the extra search folders and a custom
// executable per agent (a path that is not executable is reported by the detection). Choosing an
// agent stores it and puts the model back to "default". Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

#include "Data/PropertyNotifier.hpp"
#include "Settings/AgentChoices.hpp"

namespace mivo {

class SystemLocalCLIService;
class UserDefaults;

class AgentSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its agent settings")
  // Rows of {id, name, secondLine (the version, else the description), selected}.
  Q_PROPERTY(QVariantList availableAgents READ availableAgents NOTIFY availableAgentsChanged)
  // Rows of {id, name, description, installURL, message}.
  Q_PROPERTY(QVariantList installableAgents READ installableAgents NOTIFY installableAgentsChanged)
  Q_PROPERTY(int installableCount READ installableCount NOTIFY installableCountChanged)
  // Every supported agent as {id, name, customPath, message}, in the service's order; `message`
  // is the detection's word on the agent ("Custom path is not executable.").
  Q_PROPERTY(QVariantList allAgents READ allAgents NOTIFY allAgentsChanged)
  Q_PROPERTY(QString selectedProviderID READ selectedProviderID NOTIFY selectedProviderIDChanged)
  Q_PROPERTY(QString selectedProviderName READ selectedProviderName NOTIFY selectedProviderNameChanged)
  // Rows of {value, label} for the chosen agent.
  Q_PROPERTY(QVariantList modelOptions READ modelOptions NOTIFY modelOptionsChanged)
  Q_PROPERTY(QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
  // The stored model's place among the options; -1 when it is not one of them.
  Q_PROPERTY(int selectedModelIndex READ selectedModelIndex NOTIFY selectedModelIndexChanged)
  Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
  Q_PROPERTY(bool isTesting READ isTesting NOTIFY isTestingChanged)
  Q_PROPERTY(QString testMessage READ testMessage NOTIFY testMessageChanged)
  Q_PROPERTY(bool showInstallable READ showInstallable WRITE setShowInstallable NOTIFY showInstallableChanged)
  Q_PROPERTY(
      QString extraPathEntries READ extraPathEntries WRITE setExtraPathEntries NOTIFY extraPathEntriesChanged)

 public:
  static constexpr const char* kSelectedModelKey = "localCLI.selectedModel";

  AgentSettings(SystemLocalCLIService& agents, UserDefaults& defaults, QObject* parent = nullptr);

  std::vector<agentchoices::AgentRow> rows() const;
  QVariantList availableAgents() const;
  QVariantList installableAgents() const;
  int installableCount() const;
  QVariantList allAgents() const;
  QString selectedProviderID() const;
  QString selectedProviderName() const;
  QVariantList modelOptions() const;
  QString selectedModel() const;
  void setSelectedModel(const QString& value);
  int selectedModelIndex() const;
  bool isRefreshing() const;
  bool isTesting() const;
  QString testMessage() const;
  bool showInstallable() const { return showInstallable_; }
  void setShowInstallable(bool shown);
  QString extraPathEntries() const;
  void setExtraPathEntries(const QString& entries);

  // Chooses the agent `id` (also the one chosen already) and resets the model to "default".
  Q_INVOKABLE void select(const QString& id);
  Q_INVOKABLE void chooseModel(int index);
  Q_INVOKABLE void rescan();
  Q_INVOKABLE void test();
  Q_INVOKABLE QString customPath(const QString& id) const;
  Q_INVOKABLE void setCustomPath(const QString& id, const QString& path);
  // A new page: the installable list folds again.
  void pageShown();

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void availableAgentsChanged();
  void installableAgentsChanged();
  void installableCountChanged();
  void allAgentsChanged();
  void selectedProviderIDChanged();
  void selectedProviderNameChanged();
  void modelOptionsChanged();
  void selectedModelChanged();
  void selectedModelIndexChanged();
  void isRefreshingChanged();
  void isTestingChanged();
  void testMessageChanged();
  void showInstallableChanged();
  void extraPathEntriesChanged();

 private:
  SystemLocalCLIService& agents_;
  UserDefaults& defaults_;
  bool showInstallable_ = false;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
