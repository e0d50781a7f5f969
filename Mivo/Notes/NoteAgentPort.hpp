// NoteAgentPort: what the note editor's agent panel asks of the command-line agents installed on
// this machine: the detected agents and the stored choice among them, and one streaming run of
// the chosen agent. The notes area declares it; the composition root fills it with the agent
// service of the local AI area (none: the panel says no agent was detected). Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace mivo {

// Asks a run to end early; the run then ends without an error.
class NoteAgentStop : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  void request() {
    requested_ = true;
    Q_EMIT requested();
  }
  bool isRequested() const { return requested_; }

 Q_SIGNALS:
  void requested();

 private:
  bool requested_ = false;
};

struct NoteAgent {
  QString id;
  QString name;
  bool available = false;
};

struct NoteAgentRun {
  QString prompt;
  QString workingDirectory;
  QString expectedAgentId;  // the run is refused when the choice changed meanwhile
  bool readOnly = true;
  int timeoutSeconds = 120;
};

class NoteAgentPort : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Every supported agent, detected or not, in menu order.
  virtual std::vector<NoteAgent> agents() const = 0;
  virtual QString selectedAgentId() const = 0;
  virtual QString selectedAgentName() const = 0;
  // Stores the choice, shared with the other places that run an agent.
  virtual void selectAgent(const QString& id) = 0;
  // Detects the installed agents again.
  virtual void refresh() = 0;
  // Runs the chosen agent, handing each piece of its answer to `piece` in order, until it ends
  // or `stop` is requested (which ends the agent's process). Throws ServiceError with the
  // message to show.
  virtual QCoro::Task<void> run(NoteAgentRun job, std::function<void(const QString&)> piece,
                                NoteAgentStop* stop) = 0;

 Q_SIGNALS:
  // The agents, their availability or the choice changed.
  void changed();
};

}  // namespace mivo
