// NoteCLIComposer: the note editor's agent panel. The user sends an instruction about the open
// note to the chosen command-line agent, watches its answer arrive piece by piece, and copies
// it or inserts it at the caret; nothing is written into the note before that. The agent gets
// the note and the saves its body mentions, runs read-only for at most 120 s, in a fresh
// owner-only scratch folder under the user's runtime directory, removed after the run. One run
// at a time; every path that starts over stops the run first. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>

#include "Notes/NoteAgentPort.hpp"
#include "Notes/NoteCLIPrompt.hpp"

namespace mivo {

class NoteCLIComposer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from a note editor")
  Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
  Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged)
  Q_PROPERTY(QString output READ output NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool running READ running NOTIFY stateChanged)
  Q_PROPERTY(bool canRun READ canRun NOTIFY promptChanged)
  // The chosen agent's name, and the detected agents as {id, name}.
  Q_PROPERTY(QString agentName READ agentName NOTIFY agentsChanged)
  Q_PROPERTY(QVariantList agents READ agents NOTIFY agentsChanged)
  // The saves the body mentions, as {id, title}; the panel shows the first 12.
  Q_PROPERTY(QVariantList mentioned READ mentioned NOTIFY mentionedChanged)

 public:
  // What the panel reads of its editor.
  struct Editor {
    std::function<std::optional<Note>()> storedNote;
    std::function<QString()> titleDraft;
    std::function<QString()> bodyDraft;
    std::function<int()> cursor;
    std::function<const std::vector<Note>&()> notes;
    std::function<BookmarkRows()> saves;
    // Writes the answer into the body and puts the caret after it.
    std::function<void(const QString& body, int cursor)> applyInsertion;
  };

  explicit NoteCLIComposer(Editor editor, QObject* parent = nullptr);
  ~NoteCLIComposer() override;

  // The agents; none: no agent was detected.
  void setPort(NoteAgentPort* port);

  bool shown() const { return shown_; }
  QString prompt() const { return prompt_; }
  void setPrompt(const QString& prompt);
  QString output() const { return output_; }
  QString error() const { return error_; }
  bool running() const { return running_; }
  bool canRun() const { return !prompt_.trimmed().isEmpty(); }
  QString agentName() const;
  QVariantList agents() const;
  QVariantList mentioned() const;

  // Opens the panel with a command's instruction (stopping a run); starts nothing.
  void open(const NoteCLIPrompt::Command& command);
  // The body changed: the mentioned saves follow.
  void bodyChanged() { Q_EMIT mentionedChanged(); }
  Q_INVOKABLE void run();
  Q_INVOKABLE void stop();
  Q_INVOKABLE void copy();
  Q_INVOKABLE void insert();
  // Closes the panel and clears it, stopping a run.
  Q_INVOKABLE void reset();
  Q_INVOKABLE void selectAgent(const QString& id);
  Q_INVOKABLE void refreshAgents();

 Q_SIGNALS:
  void stateChanged();
  void promptChanged();
  void agentsChanged();
  void mentionedChanged();
  // The prompt field should take the keyboard focus.
  void focusPromptRequested();

 private:
  static QCoro::Task<void> stream(QPointer<NoteCLIComposer> self, QPointer<NoteAgentPort> port,
                                  NoteAgentRun job, QPointer<NoteAgentStop> stopper, quint64 generation,
                                  QString name);
  void cancelRun();

  Editor editor_;
  QPointer<NoteAgentPort> port_;
  QMetaObject::Connection portChanged_;
  std::unique_ptr<NoteAgentStop> stop_;  // the run in progress
  quint64 generation_ = 0;               // counts runs; a stopped run's late end is ignored
  bool shown_ = false;
  QString prompt_;
  QString output_;
  QString error_;
  bool running_ = false;
};

}  // namespace mivo
