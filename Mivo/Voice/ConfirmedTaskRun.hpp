// ConfirmedTaskRun: an open-ended desktop task the user confirmed, handed to the local Claude
// Code agent (the only agent that can be held to a tool allow-list). The agent runs in a fresh
// owner-only scratch folder; it may open only http and https addresses, read only the screenshot
// taken for the run and the paths the task itself names, fetch and search the web, and create
// files in ~/Desktop and ~/Downloads; deleting, moving and editing tools are denied. Its latest
// output line is the progress; its last line the result. The screenshot is deleted on every
// path. Never throws. Its destruction ends the runs under way: each agent's process group is
// stopped and reaped, and each run answers "The agent stopped." inside the destruction. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Voice/VoiceCommandContext.hpp"
#include "Voice/VoiceCommandOutcome.hpp"

namespace mivo {

class LocalCLIStreamRunner;
class SystemLocalCLIService;

class ConfirmedTaskRun {
 public:
  struct Dependencies {
    SystemLocalCLIService& agents;
    std::function<VoiceCommandContext()> captureContext;
    // A PNG of the whole screen in a private temporary folder; throws when it cannot be taken.
    std::function<QCoro::Task<QString>()> captureScreen;
    int timeLimitSeconds = 300;
  };

  explicit ConfirmedTaskRun(Dependencies deps);
  ConfirmedTaskRun(const ConfirmedTaskRun&) = delete;
  ConfirmedTaskRun& operator=(const ConfirmedTaskRun&) = delete;
  ~ConfirmedTaskRun();

  QCoro::Task<VoiceCommandOutcome> run(QString task, std::function<void(QString)> progress);

  static QString prompt(const QString& task, const QString& contextDescription,
                        const std::optional<QString>& screenshot);
  // Absolute and home-relative paths written in the task.
  static QStringList namedPaths(const QString& task);
  static QStringList agentArguments(const std::optional<QString>& screenshot, const QStringList& readable);
  // The last non-empty line of a piece of output, trimmed of spaces.
  static std::optional<QString> lastLine(const QString& piece);

 private:
  Dependencies deps_;
  // The agents under way, by run; a run's frame waits on its runner and lets it go when it ends.
  std::map<std::uint64_t, std::unique_ptr<LocalCLIStreamRunner>> runners_;
  std::uint64_t nextRun_ = 0;
};

}  // namespace mivo
