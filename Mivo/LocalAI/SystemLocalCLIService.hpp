// The agent service over the tools installed on this machine: detection of every supported
// tool on a worker thread (extra search directories and custom paths from the settings), the
// statuses and the choice for the settings pane, a test launch, and runs of the chosen tool
// through the stream runner with its answer relayed piece by piece. A run without a working
// directory of its own works in a fresh owner-only scratch folder. Runs still going when the
// application quits (or the service goes) are stopped with their tools, and their callers
// resumed there and then with Cancelled. Main thread.
#pragma once

#include <QDir>
#include <QPointer>
#include <QVariantList>
#include <memory>

#include "Ask/LocalEngines.hpp"
#include "LocalAI/LocalCLIStreamRunner.hpp"
#include "LocalAI/LocalCLITools.hpp"
#include "Platform/ToolProcessRunner.hpp"

namespace mivo {

class StreamRunWait;

class SystemLocalCLIService final : public LocalCLIService {
  Q_OBJECT
  Q_PROPERTY(QVariantList statusRows READ statusRows NOTIFY statusesChanged)
  Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY refreshingChanged)
  Q_PROPERTY(bool isTesting READ isTesting NOTIFY testingChanged)
  Q_PROPERTY(QString testMessage READ testMessage NOTIFY testingChanged)
  Q_PROPERTY(
      QString extraPathEntries READ extraPathEntries WRITE setExtraPathEntries NOTIFY extraPathEntriesChanged)

 public:
  static constexpr const char* kExtraPathEntriesKey = "localCLI.extraPathEntries";
  static constexpr const char* kCustomPathsKey = "localCLI.customExecutablePaths";

  struct Options {
    QString home = QDir::homePath();
    QMap<QString, QString> environment;  // the application's; empty: the process's own
    LocalCLIStreamRequest::Limits limits;
    bool refreshAtStart = true;
  };
  SystemLocalCLIService(UserDefaults& defaults, Options options, QObject* parent = nullptr);
  explicit SystemLocalCLIService(UserDefaults& defaults, QObject* parent = nullptr);
  ~SystemLocalCLIService() override;

  std::optional<LocalCLIStatus> status(const QString& id) const override;
  Q_INVOKABLE void refresh() override;
  QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) override;

  const std::vector<localcli::ToolStatus>& statuses() const { return statuses_; }
  QVariantList statusRows() const;
  bool isRefreshing() const { return refreshing_; }
  bool isTesting() const { return testing_; }
  QString testMessage() const { return testMessage_; }
  QString extraPathEntries() const { return extraPathEntries_; }
  // Stores the extra search folders and detects the tools again.
  void setExtraPathEntries(const QString& entries);
  // The executable the user named for `toolID` instead of the one found on the search path;
  // empty when none. Setting an empty path forgets it; either way the tools are detected again.
  QString customPath(const QString& toolID) const { return customPaths_.value(toolID); }
  void setCustomPath(const QString& toolID, const QString& path);
  Q_INVOKABLE bool choose(const QString& id) { return setSelectedProviderID(id); }
  Q_INVOKABLE void testSelectedProvider();
  // Stops every run still going, waits for its tool to end and resumes its caller at once with
  // Cancelled (no event loop needed), and ends the version probes and tests under way (their
  // process groups) for good: for the quit, before the services the callers use go.
  void stopRuns();
  // The directories searched and handed to tools as PATH.
  QStringList searchDirectories() const;
  QMap<QString, QString> processEnvironment(const QString& toolID) const;

 Q_SIGNALS:
  void refreshingChanged();
  void testingChanged();
  void extraPathEntriesChanged();
  void refreshed();

 private:
  static QCoro::Task<void> detect(QPointer<SystemLocalCLIService> self);
  // Detects again now, or after the detection running with the older settings.
  void refreshWithNewSettings();
  static QCoro::Task<void> test(QPointer<SystemLocalCLIService> self, QString path, QString name,
                                QStringList arguments, QMap<QString, QString> environment);

  UserDefaults& settings_;
  Options options_;
  QString extraPathEntries_;
  QMap<QString, QString> customPaths_;
  std::vector<localcli::ToolStatus> statuses_;
  std::vector<StreamRunWait*> runs_;  // in the frames of the runs still waiting
  std::shared_ptr<ToolRunStop> probeStop_ = std::make_shared<ToolRunStop>();
  bool refreshing_ = false;
  bool refreshAgain_ = false;  // asked for while a detection ran with older settings
  bool testing_ = false;
  QString testMessage_;
};

}  // namespace mivo
