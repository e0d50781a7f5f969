// NoteEditorViewModel: the editable drafts of one note's title and body and the note's actions.
// Every change of a draft schedules a save sent after a 0.6 s pause, so a burst of typing is one
// PATCH of "title", "body" and "outgoingLinks" (falling back to the offline outbox). Each schedule
// counts a revision; only the newest save decides the "Not saved" marker. Changing the note,
// closing the editor or quitting sends the pending save at once with its snapshot, so typing is
// never dropped. Saves of one editor go out one at a time (those a destroyed editor left after the
// one in flight), each over the server's version of the
// note its draft started from: when another device changed the note meanwhile, the server refuses
// it, the user's text is kept as a new note "<title> (conflict <local time>)", the newer note is
// loaded and `conflictMessage` says so; the same when the server refuses a text of the note that
// waited in the outbox (the store keeps it as the copy). A change of the stored note under the
// editor (another device's, a map of content's) shows in the drafts while they hold no unsaved
// text. Link clicks resolve their target here. A note that is not yet in the store when the editor
// opens is loaded when it appears. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "Data/Note.hpp"
#include "Data/PropertyNotifier.hpp"
#include "Notes/CompletionEngine.hpp"
#include "Notes/CompletionListModel.hpp"
#include "Notes/LinkGraphService.hpp"
#include "Notes/NoteCLIComposer.hpp"
#include "Notes/NotePropertiesModel.hpp"
#include "Notes/QueryBlocksModel.hpp"

namespace mivo {

class NoteService;
class NotePropertyWriter;

class NoteEditorViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from Notes.editor()")
  Q_PROPERTY(QString noteId READ noteId WRITE setNoteId NOTIFY noteIdChanged)
  Q_PROPERTY(QString titleDraft READ titleDraft WRITE setTitleDraft NOTIFY draftsChanged)
  Q_PROPERTY(QString bodyDraft READ bodyDraft WRITE setBodyDraft NOTIFY draftsChanged)
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)
  Q_PROPERTY(bool found READ found NOTIFY foundChanged)
  Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)
  Q_PROPERTY(QStringList tags READ tags NOTIFY tagsChanged)
  // The stored note's links, resolved: per link {id, title, symbol, tone (a StatusTone)};
  // `openResolvedLink(id)` opens a note's or a save's.
  Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)
  // How many `links` there are, and the first kShownLinkChips of them, which the context shows as
  // chips: a body of thousands of links would otherwise make a chip of several items for each.
  Q_PROPERTY(int linkCount READ linkCount NOTIFY linksChanged)
  Q_PROPERTY(QVariantList shownLinks READ shownLinks NOTIFY linksChanged)
  Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY displayTitleChanged)
  // For a daily note (its "dailyNote" property a "yyyy-MM-dd" day) the day with weekday, month,
  // day and year in the user's locale; empty for any other note.
  Q_PROPERTY(QString dailyNoteDate READ dailyNoteDate NOTIFY dailyNoteDateChanged)
  // The header's symbol: "sun.max" for a daily note, else the note's icon, else "doc.text".
  Q_PROPERTY(QString iconName READ iconName NOTIFY iconNameChanged)
  Q_PROPERTY(double updatedAt READ updatedAt NOTIFY updatedAtChanged)  // seconds since 1970
  Q_PROPERTY(QString saveErrorMessage READ saveErrorMessage NOTIFY saveStateChanged)
  // Said under the title after a title longer than kTitleLimit was cut: where the rest went.
  // Empty otherwise; cleared when another note opens.
  Q_PROPERTY(QString titleCutNotice READ titleCutNotice NOTIFY draftsChanged)
  Q_PROPERTY(bool savePending READ savePending NOTIFY saveStateChanged)
  // The caret in the body (UTF-16 offset), written by the body editor.
  Q_PROPERTY(int cursor READ cursor WRITE setCursor NOTIFY cursorChanged)
  Q_PROPERTY(mivo::CompletionListModel* completion READ completion CONSTANT)
  Q_PROPERTY(mivo::NotePropertiesModel* properties READ properties CONSTANT)
  // The cards of the query blocks in the body being edited.
  Q_PROPERTY(mivo::QueryBlocksModel* queries READ queries CONSTANT)
  // The agent panel.
  Q_PROPERTY(mivo::NoteCLIComposer* cli READ cli CONSTANT)
  Q_PROPERTY(bool completionOpen READ completionOpen NOTIFY completionChanged)
  // "link", "bookmark" or "command" while open.
  Q_PROPERTY(QString completionKind READ completionKind NOTIFY completionChanged)
  Q_PROPERTY(QString completionEmptyText READ completionEmptyText NOTIFY completionChanged)
  // After a refused save: what happened, and the note that holds the user's text.
  Q_PROPERTY(QString conflictMessage READ conflictMessage NOTIFY conflictChanged)
  Q_PROPERTY(QString conflictCopyId READ conflictCopyId NOTIFY conflictChanged)

 public:
  static constexpr int kSaveDelayMs = 600;

  // The platform's save panel for an export, given the suggested file name; empty when cancelled.
  using ExportPathChooser = std::function<QString(const QString& suggestedName)>;

  NoteEditorViewModel(NoteService& notes, NotePropertyWriter& propertyWriter, QObject* parent = nullptr);
  // Sends the pending save, if any.
  ~NoteEditorViewModel() override;

  QString noteId() const { return noteId_; }
  // Sends the previous note's pending save, then loads the new note.
  void setNoteId(const QString& id);
  // The longest title kept (what the title field always held); the rest of a longer one (a
  // paste) starts the body instead, so that nothing of it is lost.
  static constexpr qsizetype kTitleLimit = 32767;
  QString titleDraft() const { return titleDraft_; }
  void setTitleDraft(const QString& title);
  QString titleCutNotice() const { return titleCutNotice_; }
  static QString titleCutText(qsizetype moved);
  QString bodyDraft() const { return bodyDraft_; }
  void setBodyDraft(const QString& body);
  bool hasLoaded() const { return hasLoaded_; }
  bool found() const;
  bool pinned() const;
  QStringList tags() const;
  QVariantList links() const { return linkRows(std::nullopt); }
  static constexpr int kShownLinkChips = 100;
  int linkCount() const;
  QVariantList shownLinks() const { return linkRows(kShownLinkChips); }
  QString displayTitle() const;
  QString dailyNoteDate() const;
  QString iconName() const;
  double updatedAt() const;
  QString saveErrorMessage() const { return saveError_.value_or(QString()); }
  bool savePending() const { return pending_.has_value() || sending_ || !queued_.empty(); }
  int cursor() const { return cursor_; }
  void setCursor(int cursor);
  CompletionListModel* completion() { return &completion_; }
  NotePropertiesModel* properties() { return &properties_; }
  QueryBlocksModel* queries() { return &queries_; }
  // What evaluates the body's query blocks; none: no cards.
  void setQueryEvaluator(QueryBlockEvaluator* evaluator) { queries_.setEvaluator(evaluator); }
  NoteCLIComposer* cli() { return &cli_; }
  // The agents behind the panel; none: no agent is offered.
  void setAgentPort(NoteAgentPort* port) { cli_.setPort(port); }
  bool completionOpen() const { return open_.has_value(); }
  QString completionKind() const;
  QString completionEmptyText() const;
  QString conflictMessage() const { return conflictMessage_; }
  QString conflictCopyId() const { return conflictCopyId_; }
  // The title a refused draft is kept under, at `when` in local time.
  static QString conflictCopyTitle(const QString& title, const QDateTime& when);
  // The revision of the newest scheduled save (0 before the first).
  int saveRevision() const { return revision_; }
  // The pause's timer, so tests can end the pause without waiting for it.
  QTimer& saveTimer() { return timer_; }

  // Ends the pause of the pending save now.
  Q_INVOKABLE void flush();
  // Flips the pin; silent on failure.
  Q_INVOKABLE void togglePin();
  Q_INVOKABLE void archive();
  Q_INVOKABLE void deleteNote();
  // "Export as Markdown": the note as stored (not the unsaved drafts) to the chosen file.
  Q_INVOKABLE void exportMarkdown();
  void setExportPathChooser(ExportPathChooser chooser) { chooseExportPath_ = std::move(chooser); }
  // A click on a link with this target: "note:<id>", "bookmark:<id>" or a title. A title that
  // names no note or save (and is not a "#tag") becomes a new empty note, opened once created.
  Q_INVOKABLE void openLink(const QString& target);
  // A chip of `links`: a note or a save opens, entities, tags and unresolved links do nothing.
  Q_INVOKABLE void openResolvedLink(const QString& id);
  // Writes the completion row's link text over the typed trigger and query; a command row
  // removes the trigger and opens the agent panel with the command's instruction.
  Q_INVOKABLE void chooseCompletion(int row);
  // Return in the body while the completion is open: chooses the highlighted row; false when
  // there is none to choose (the key is then the body's).
  Q_INVOKABLE bool chooseHighlightedCompletion();
  // Escape: closes the completion, leaving the text and the caret.
  Q_INVOKABLE void closeCompletion();
  Q_INVOKABLE void dismissConflict();

 Q_SIGNALS:
  void noteIdChanged();
  void draftsChanged();
  // Something changed; each property that did also notifies on its own signal.
  void noteChanged();
  void hasLoadedChanged();
  void foundChanged();
  void pinnedChanged();
  void tagsChanged();
  void linksChanged();
  void displayTitleChanged();
  void dailyNoteDateChanged();
  void iconNameChanged();
  void updatedAtChanged();
  void saveStateChanged();
  // A save of this editor ended (sent or failed), current or not.
  void saveFinished();
  void cursorChanged();
  void completionChanged();
  void conflictChanged();
  // The body editor should place its caret here (after a completion's insertion).
  void caretMoveRequested(int position);
  // A link asks to open a note or a save.
  void openNote(const QString& id);
  void openBookmark(const QString& id);

 private:
  struct Snapshot {
    QString noteId;
    QString title;
    QString body;
    int revision = 0;
  };

  // How a sent save ended.
  struct Outcome {
    std::optional<QString> error;
    bool refused = false;
    bool cancelled = false;
    std::optional<double> serverUpdatedAt;  // the server's version after a straight save
  };

  void loadNote();
  // The first `limit` links (all when none), resolved.
  QVariantList linkRows(std::optional<qsizetype> limit) const;
  void updateCompletion();
  void scheduleSave();
  void notesDidChange();
  // The stored note changed under the editor: the drafts show it unless they hold text not yet
  // saved, which a save then writes over the version it started from (so a change made on both
  // sides keeps both: the conflict copy).
  void followStoredNote();
  bool draftsUnsaved() const;
  void queue(Snapshot snapshot);
  void sendNext();
  void startSave(Snapshot snapshot, std::optional<double> base);
  // Sends what a gone editor left, one at a time, while the store lives.
  static QCoro::Task<void> sendLeftBehind(QPointer<NoteService> notes,
                                          std::shared_ptr<std::deque<Snapshot>> left);
  void saveEnded(const Snapshot& sent, Outcome outcome);
  void keepRefusedDraft(const Snapshot& refused);
  // The store kept a refused queued text of note `id` as the note `copyId`.
  void queuedTextRefused(const QString& id, const QString& copyId, const QString& copyTitle);
  static QString conflictText(const QString& copyTitle);
  // Runs command `id` chosen in the open command query `open`: the trigger typed goes first.
  void selectCommand(const CompletionEngine::OpenQuery& open, const QString& id);
  void applyEdit(const CompletionEngine::Edit& edit);

  NoteService& notes_;
  LinkGraphService graph_;
  ExportPathChooser chooseExportPath_;
  QTimer timer_;
  QString noteId_;
  QString titleDraft_;
  QString titleCutNotice_;
  QString bodyDraft_;
  bool hasLoaded_ = false;
  // The open note's text as the store holds it, as far as the editor knows: drafts that differ
  // hold typing not yet saved.
  QString storedTitle_;
  QString storedBody_;
  int revision_ = 0;
  bool sending_ = false;
  bool reloading_ = false;  // a refused note is being reloaded: its store copy may be stale
  std::optional<Snapshot> pending_;
  // Flushed snapshots waiting for the save in flight, at most one per note.
  std::deque<Snapshot> queued_;
  // What a gone editor left queued: the save in flight sends it once it ends, one at a time.
  std::shared_ptr<std::deque<Snapshot>> leftBehind_ = std::make_shared<std::deque<Snapshot>>();
  // Per note, the server's updatedAt its drafts started from; absent: saves without precondition.
  QHash<QString, double> bases_;
  QString conflictMessage_;
  QString conflictCopyId_;
  std::optional<QString> saveError_;
  int cursor_ = 0;
  std::optional<CompletionEngine::OpenQuery> open_;
  CompletionListModel completion_;
  NotePropertiesModel properties_;
  QueryBlocksModel queries_;
  NoteCLIComposer cli_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
