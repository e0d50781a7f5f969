/*
 * Runs the selected command-line agent for a note as a coroutine: it checks the choice, builds the
 * request, starts a stream runner that lives in the coroutine's frame and waits for its outcome.
 * While it waits, the run is registered in runs_, which the destructor uses to end what is still
 * going. Text reaches the caller through the piece callback, and failures through exceptions.
 */
#include "App/NoteAgentRunner.hpp"

#include <chrono>
#include <utility>

#include "Data/ServiceError.hpp"
#include "LocalAI/LocalCLIOutput.hpp"
#include "LocalAI/LocalCLITools.hpp"
#include "LocalAI/StreamRunWait.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"

namespace mivo {

NoteAgentRunner::NoteAgentRunner(SystemLocalCLIService& service, QObject* parent)
    : NoteAgentPort(parent), service_(service) {
  connect(&service_, &LocalCLIService::statusesChanged, this, &NoteAgentPort::changed);
  connect(&service_, &LocalCLIService::selectedProviderChanged, this, &NoteAgentPort::changed);
}

NoteAgentRunner::~NoteAgentRunner() {
  // No event loop resumes a run's frame now: each ends here, its caller resumed with Cancelled.
  StreamRunWait::endAll(runs_);
}

std::vector<NoteAgent> NoteAgentRunner::agents() const {
  std::vector<NoteAgent> out;
  for (const LocalCLIProvider& provider : LocalCLIProvider::all()) {
    const std::optional<LocalCLIStatus> status = service_.status(provider.id);
    // A tool whose status is not known yet is listed too, as unavailable.
    out.push_back({provider.id, provider.name, status && status->available});
  }
  return out;
}

QString NoteAgentRunner::selectedAgentId() const { return service_.selectedProviderID(); }

QString NoteAgentRunner::selectedAgentName() const { return service_.selectedProvider().name; }

void NoteAgentRunner::selectAgent(const QString& id) { service_.setSelectedProviderID(id); }

void NoteAgentRunner::refresh() { service_.refresh(); }

QCoro::Task<void> NoteAgentRunner::run(NoteAgentRun job, std::function<void(const QString&)> piece,
                                       NoteAgentStop* stop) {
  const LocalCLIProvider provider = service_.selectedProvider();
  // The selection may have moved since the job was prepared. A job made for "claude" while another
  // tool is now selected throws here, before any process starts, so the note's text does not go to
  // a tool the caller did not expect.
  if (provider.id != job.expectedAgentId) throw LocalCLIError(LocalCLIError::Case::providerChanged);
  const std::optional<LocalCLIStatus> chosen = service_.status(provider.id);
  if (!chosen || chosen->selectedPath.isEmpty())
    throw LocalCLIError(LocalCLIError::Case::unavailable, provider.name);
  // A stop requested before this point would not be signalled again to the connection made below,
  // so it is checked here; the run then returns normally without starting the tool.
  if (stop && stop->isRequested()) co_return;

  LocalCLIStreamRequest request;
  request.executable = chosen->selectedPath;
  request.arguments =
      localcli::commandArguments(provider.id, job.workingDirectory, QString(),
                                 job.readOnly ? localcli::Access::readOnly : localcli::Access::fullAccess);
  request.environment = service_.processEnvironment(provider.id);
  request.workingDirectory = job.workingDirectory;
  request.input = job.prompt.toUtf8();
  request.timeLimit = std::chrono::seconds(job.timeoutSeconds);

  request.lineText = &localcli::agentLineText;

  LocalCLIStreamRunner runner;
  // The callback is copied into the slot, and the runner is the connection's context, so the
  // connection ends with the runner in this frame.
  connect(&runner, &LocalCLIStreamRunner::lines, &runner,
          [piece](const QStringList& texts) { piece(texts.join(QString())); });
  // A stop ends the tool; the runner reports nothing after it, so the stop ends the wait.
  if (stop) {
    connect(stop, &NoteAgentStop::requested, &runner, [&runner] {
      runner.stop();
      Q_EMIT runner.finished(LocalCLIStreamOutcome{LocalCLIStreamOutcome::Kind::stopped, {}});
    });
  }
  StreamRunWait wait(runner);
  runner.start(std::move(request));
  // This object may be gone when the wait ends, so after the co_await its members are reached only
  // through the guarded pointer.
  QPointer<NoteAgentRunner> self(this);
  runs_.push_back(&wait);
  const std::optional<LocalCLIStreamOutcome> outcome = co_await wait.outcome();
  // Comes before either throw, so that no outcome leaves runs_ pointing at a wait whose frame is
  // about to be destroyed.
  if (self) std::erase(self->runs_, &wait);
  if (!outcome) throw Cancelled();  // the runner went with its runs still going
  // A null error means the run ended without failure, and the coroutine simply returns.
  if (auto error = outcome->error()) std::rethrow_exception(error);
}

}  // namespace mivo
