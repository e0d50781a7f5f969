/*
 * Drives one agent run at a time and keeps what the panel shows of it. Starting a run checks the
 * instruction, the stored note and the agent, then launches a coroutine that appends each piece of
 * the answer to the output and records how the run ended. The coroutine can outlive both the run
 * and the composer, so it holds guarded pointers and the run's generation number, and changes
 * nothing once that number is out of date. Stopping, reopening, resetting and destroying all go
 * through the same cancel step.
 */
#include "Notes/NoteCLIComposer.hpp"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QVariantMap>
#include <exception>

#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

namespace {

// Handed on with the request; the composer keeps no timer itself.
constexpr int kRunTimeoutSeconds = 120;

// A fresh folder only this user can enter, under the runtime directory when the session has
// one, removed when the run ends.
std::unique_ptr<QTemporaryDir> makeScratchFolder() {
  QString base = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The variable may be unset or name a folder that does not exist; both fall back to the
  // temporary directory.
  if (base.isEmpty() || !QFileInfo(base).isDir()) base = QDir::tempPath();
  auto folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/mivo-note-cli-XXXXXX"));
  if (!folder->isValid()) throw ServiceError(folder->errorString());
  // A throw here also removes the new folder, as the unique_ptr still owns it; stream() turns the
  // exception into the panel's error text.
  if (!QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    throw ServiceError(QStringLiteral("The scratch folder's permissions could not be set."));
  return folder;
}

}  // namespace

NoteCLIComposer::NoteCLIComposer(Editor editor, QObject* parent)
    : QObject(parent), editor_(std::move(editor)) {}

NoteCLIComposer::~NoteCLIComposer() { cancelRun(); }

// The old connection is cut first, or changes of the previous port would still reach the panel. A
// run already going keeps the port it was started with.
void NoteCLIComposer::setPort(NoteAgentPort* port) {
  if (port == port_) return;
  disconnect(portChanged_);
  port_ = port;
  if (port) portChanged_ = connect(port, &NoteAgentPort::changed, this, &NoteCLIComposer::agentsChanged);
  Q_EMIT agentsChanged();
}

void NoteCLIComposer::setPrompt(const QString& prompt) {
  if (prompt == prompt_) return;
  prompt_ = prompt;
  Q_EMIT promptChanged();
}

QString NoteCLIComposer::agentName() const { return port_ ? port_->selectedAgentName() : QString(); }

QVariantList NoteCLIComposer::agents() const {
  QVariantList out;
  if (!port_) return out;
  for (const NoteAgent& agent : port_->agents())
    if (agent.available)
      out.push_back(QVariantMap{{QStringLiteral("id"), agent.id}, {QStringLiteral("name"), agent.name}});
  return out;
}

// Reads the draft, not the stored note, so a mention typed a moment ago is included.
QVariantList NoteCLIComposer::mentioned() const {
  QVariantList out;
  for (const Bookmark& save :
       NoteCLIPrompt::mentionedBookmarks(editor_.bodyDraft(), editor_.notes(), editor_.saves()))
    out.push_back(
        QVariantMap{{QStringLiteral("id"), save.id()}, {QStringLiteral("title"), save.displayTitle()}});
  return out;
}

void NoteCLIComposer::cancelRun() {
  if (!stop_) return;
  // Raised before request(), which emits synchronously: anything the port does in response already
  // finds an outdated number. Run 1 cancelled makes it 2 and the next run gets 3, so late pieces
  // of run 1 never match. The callers update running_ and emit the signal.
  ++generation_;
  stop_->request();
  stop_.reset();
}

void NoteCLIComposer::open(const NoteCLIPrompt::Command& command) {
  cancelRun();
  setPrompt(command.prompt);
  output_.clear();
  error_.clear();
  running_ = false;
  shown_ = true;
  Q_EMIT stateChanged();
  // Emitted after stateChanged(), so the panel is already shown when its field is asked to take
  // the focus.
  Q_EMIT focusPromptRequested();
  refreshAgents();
}

void NoteCLIComposer::run() {
  const QString instruction = prompt_.trimmed();
  if (instruction.isEmpty() || running_) return;
  const std::optional<Note> stored = editor_.storedNote();
  if (!stored) return;
  const QString agentId = port_ ? port_->selectedAgentId() : QString();
  bool available = false;
  if (port_) {
    for (const NoteAgent& agent : port_->agents())
      if (agent.id == agentId) available = agent.available;
  }
  // Without a port the name is empty and the message starts with "The CLI is not available".
  const QString name = agentName().isEmpty() ? QStringLiteral("The CLI") : agentName();
  if (!available) {
    error_ = name + QStringLiteral(" is not available. Configure a CLI in Settings.");
    Q_EMIT stateChanged();
    return;
  }
  cancelRun();
  output_.clear();
  error_.clear();
  running_ = true;
  Q_EMIT stateChanged();
  const std::vector<Bookmark> saves =
      NoteCLIPrompt::mentionedBookmarks(editor_.bodyDraft(), editor_.notes(), editor_.saves());
  // The empty string is the working directory, which stream() fills in once its scratch folder
  // exists. The title and body come from the drafts, so unsaved edits reach the agent.
  NoteAgentRun request{
      NoteCLIPrompt::buildPrompt(*stored, editor_.titleDraft(), editor_.bodyDraft(), instruction, saves),
      QString(), agentId, true, kRunTimeoutSeconds};
  stop_ = std::make_unique<NoteAgentStop>();
  // The coroutine is static and takes its arguments by value, because the composer may be
  // destroyed while it waits. The number is raised before the body starts.
  stream(QPointer<NoteCLIComposer>(this), port_, std::move(request), QPointer<NoteAgentStop>(stop_.get()),
         ++generation_, name);
}

QCoro::Task<void> NoteCLIComposer::stream(QPointer<NoteCLIComposer> self, QPointer<NoteAgentPort> port,
                                          NoteAgentRun job, QPointer<NoteAgentStop> stopper,
                                          quint64 generation, QString name) {
  const auto current = [&] { return self && self->generation_ == generation; };
  std::optional<QString> failure;
  try {
    // Owned by the try block, so the folder is deleted when the run ends or throws, before the
    // panel learns of the end.
    const std::unique_ptr<QTemporaryDir> scratch = makeScratchFolder();
    job.workingDirectory = scratch->path();
    if (!port) throw ServiceError(name + QStringLiteral(" is not available. Configure a CLI in Settings."));
    std::function<void(const QString&)> piece = [self, generation](const QString& text) {
      if (!self || self->generation_ != generation) return;  // stopped: nothing more is shown
      self->output_ += text;
      Q_EMIT self->stateChanged();
    };
    co_await port->run(std::move(job), std::move(piece), stopper.data());
  } catch (const Cancelled&) {
  } catch (const std::exception& error) {
    // Only remembered here, since the composer may be gone or busy with a newer run.
    failure = failureSentence(error);
  }
  // Past this point running_ and stop_ belong to this run; without the check a late end would
  // clear those of a newer one.
  if (!current()) co_return;
  // Text that arrived before a failure stays in the output next to the error.
  if (failure)
    self->error_ = *failure;
  else if (self->output_.trimmed().isEmpty())
    self->error_ = name + QStringLiteral(" returned no text.");
  self->running_ = false;
  self->stop_.reset();
  Q_EMIT self->stateChanged();
}

// Keeps the partial output, which can still be copied or inserted; reset() is what clears it.
void NoteCLIComposer::stop() {
  if (!stop_) return;
  cancelRun();
  running_ = false;
  Q_EMIT stateChanged();
}

void NoteCLIComposer::copy() {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(output_);
}

// An answer of only white space gives no insertion and leaves the panel open. With body "ab", the
// caret at 2 and the answer "x", the body becomes "ab\n\nx\n" and the caret goes to 6.
void NoteCLIComposer::insert() {
  const std::optional<NoteCLIPrompt::Insertion> insertion =
      NoteCLIPrompt::insertAnswer(editor_.bodyDraft(), editor_.cursor(), output_);
  if (!insertion) return;
  editor_.applyInsertion(insertion->body, static_cast<int>(insertion->cursor));
  reset();
}

void NoteCLIComposer::reset() {
  // Cancelling comes first so that a late piece cannot refill the output cleared below.
  cancelRun();
  running_ = false;
  shown_ = false;
  output_.clear();
  error_.clear();
  setPrompt(QString());
  Q_EMIT stateChanged();
}

void NoteCLIComposer::selectAgent(const QString& id) {
  if (port_) port_->selectAgent(id);
}

void NoteCLIComposer::refreshAgents() {
  if (port_) port_->refresh();
}

}  // namespace mivo
