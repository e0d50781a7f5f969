// NoteAgentRunner: the note editor's agents (Notes' NoteAgentPort) over the agent service of the
// local AI area: its detected tools, its stored choice, and runs of the chosen tool through the
// stream runner, each stoppable on its own. Runs still going when this goes are stopped with
// their tools, and their callers resumed there and then with Cancelled. Main thread only.
#pragma once

#include <QPointer>
#include <vector>

#include "LocalAI/LocalCLIStreamRunner.hpp"
#include "Notes/NoteAgentPort.hpp"

namespace mivo {

class StreamRunWait;
class SystemLocalCLIService;

class NoteAgentRunner final : public NoteAgentPort {
  Q_OBJECT
 public:
  explicit NoteAgentRunner(SystemLocalCLIService& service, QObject* parent = nullptr);
  ~NoteAgentRunner() override;

  std::vector<NoteAgent> agents() const override;
  QString selectedAgentId() const override;
  QString selectedAgentName() const override;
  void selectAgent(const QString& id) override;
  void refresh() override;
  QCoro::Task<void> run(NoteAgentRun job, std::function<void(const QString&)> piece,
                        NoteAgentStop* stop) override;

 private:
  SystemLocalCLIService& service_;
  std::vector<StreamRunWait*> runs_;  // in the frames of the runs still waiting
};

}  // namespace mivo
