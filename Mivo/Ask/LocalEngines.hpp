// What the Ask chat needs of the local answer engines: the supported command-line agents
// (LocalCLIProvider), the agent service with its persisted choice, detection statuses and a
// streaming run (LocalCLIService), and the on-device model (OnDeviceModel). The machines that
// detect and run the tools live behind these interfaces; an engine that is not installed
// reports itself unavailable. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Data/ServiceError.hpp"

namespace mivo {

class UserDefaults;

struct LocalCLIProvider {
  QString id;
  QString name;
  // The supported agents, in menu order; the first is the fallback choice.
  static const std::vector<LocalCLIProvider>& all();
  static const LocalCLIProvider* find(const QString& id);
};

struct LocalCLIStatus {
  QString id;
  bool available = false;
  QString selectedPath;  // the executable that runs; empty when none was found
};

class LocalCLIError : public ServiceError {
 public:
  enum class Case { unavailable, nonZeroExit, timeout, outputLimitExceeded, providerChanged };
  explicit LocalCLIError(Case c, QString payload = {});
  Case errorCase() const { return case_; }
  QString errorDescription() const;
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Case case_;
  QString payload_;
  std::string utf8_;
};

// One run of the selected agent.
struct LocalCLIRun {
  QString prompt;
  QString workingDirectory;  // empty: none
  bool readOnly = true;
  int timeoutSeconds = 120;
  // Once stop is requested the agent's process group is ended and the run throws Cancelled.
  std::stop_token stop{};
};

class LocalCLIService : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString selectedProviderID READ selectedProviderID NOTIFY selectedProviderChanged)

 public:
  static constexpr const char* kSelectedProviderKey = "localCLI.selectedProviderID";

  explicit LocalCLIService(UserDefaults& defaults, QObject* parent = nullptr);

  // The stored choice when it names a supported agent, else the first agent's id.
  QString selectedProviderID() const;
  // Stores the choice; an id that names no supported agent is refused and nothing is written.
  bool setSelectedProviderID(const QString& id);
  LocalCLIProvider selectedProvider() const;

  // None until detection has looked at the tool.
  virtual std::optional<LocalCLIStatus> status(const QString& id) const = 0;
  // Starts detection again; a refresh while one runs is ignored.
  virtual void refresh() = 0;
  // Runs the selected agent with `run`, handing each piece of its answer to `piece` in order;
  // throws LocalCLIError (unavailable, a failing tool, the time limit, too much output), or
  // Cancelled once the run's stop was requested (its tool has been told to end by then).
  virtual QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) = 0;

 Q_SIGNALS:
  void statusesChanged();
  void selectedProviderChanged();

 private:
  UserDefaults& defaults_;
};

// The on-device model.
class OnDeviceModel : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool isReady() const = 0;
  virtual std::optional<QString> unavailableReason() const = 0;
  // The answer to `prompt`; `partial` gets the whole text generated so far. Throws when the
  // model fails, or Cancelled once `stop` was requested (the generation ends between tokens).
  virtual QCoro::Task<QString> answer(QString prompt, std::function<void(const QString&)> partial,
                                      std::stop_token stop = {}) = 0;
  // The self-host bridge's generation: `system` as the instructions of `prompt`, at most
  // `maxNewTokens` new tokens when given, else the engine's own bound. By default the two texts
  // as one question, with the answer's own bound.
  virtual QCoro::Task<QString> generate(QString system, QString prompt, double temperature,
                                        std::optional<int> maxNewTokens = std::nullopt);

 Q_SIGNALS:
  void statusChanged();
};

}  // namespace mivo
