// NoteEditorViewModel: the editable drafts of one note's title and body and the note's actions.
// Every change of a draft schedules a save sent after a 0.6 s pause, so a burst of typing is one
// PATCH of "title", "body" and "outgoingLinks" (through NoteService::patch, which falls back to
// the offline outbox). Each schedule counts a revision; only the newest save decides the
// "Not saved" marker. Changing the note, closing the editor or quitting sends the pending save at
// once with its snapshot, so typing is never dropped. Link clicks resolve their target here. A note that is
// not yet in the store when the editor opens is loaded when it appears. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <QtQmlIntegration>
#include <optional>

#include "Data/Note.hpp"
#include "Notes/CompletionEngine.hpp"
#include "Notes/CompletionListModel.hpp"
#include "Notes/NotePropertiesModel.hpp"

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
  Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY noteChanged)
  Q_PROPERTY(bool found READ found NOTIFY noteChanged)
  Q_PROPERTY(bool pinned READ pinned NOTIFY noteChanged)
  Q_PROPERTY(QString displayTitle READ displayTitle NOTIFY noteChanged)
  Q_PROPERTY(double updatedAt READ updatedAt NOTIFY noteChanged)  // seconds since 1970
  Q_PROPERTY(QString saveErrorMessage READ saveErrorMessage NOTIFY saveStateChanged)
  Q_PROPERTY(bool savePending READ savePending NOTIFY saveStateChanged)
  // The caret in the body (UTF-16 offset), written by the body editor.
  Q_PROPERTY(int cursor READ cursor WRITE setCursor NOTIFY cursorChanged)
  Q_PROPERTY(mivo::CompletionListModel* completion READ completion CONSTANT)
  Q_PROPERTY(mivo::NotePropertiesModel* properties READ properties CONSTANT)
  Q_PROPERTY(bool completionOpen READ completionOpen NOTIFY completionChanged)
  // "link" or "bookmark" while open.
  Q_PROPERTY(QString completionKind READ completionKind NOTIFY completionChanged)
  Q_PROPERTY(QString completionEmptyText READ completionEmptyText NOTIFY completionChanged)

 public:
  static constexpr int kSaveDelayMs = 600;

  NoteEditorViewModel(NoteService& notes, NotePropertyWriter& propertyWriter, QObject* parent = nullptr);
  // Sends the pending save, if any.
  ~NoteEditorViewModel() override;

  QString noteId() const { return noteId_; }
  // Sends the previous note's pending save, then loads the new note.
  void setNoteId(const QString& id);
  QString titleDraft() const { return titleDraft_; }
  void setTitleDraft(const QString& title);
  QString bodyDraft() const { return bodyDraft_; }
  void setBodyDraft(const QString& body);
  bool hasLoaded() const { return hasLoaded_; }
  bool found() const;
  bool pinned() const;
  QString displayTitle() const;
  double updatedAt() const;
  QString saveErrorMessage() const { return saveError_.value_or(QString()); }
  bool savePending() const { return pending_.has_value() || running_ > 0; }
  int cursor() const { return cursor_; }
  void setCursor(int cursor);
  CompletionListModel* completion() { return &completion_; }
  NotePropertiesModel* properties() { return &properties_; }
  bool completionOpen() const { return open_.has_value(); }
  QString completionKind() const;
  QString completionEmptyText() const;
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
  // A click on a link with this target: "note:<id>", "bookmark:<id>" or a title. A title that
  // names no note or save (and is not a "#tag") becomes a new empty note, opened once created.
  Q_INVOKABLE void openLink(const QString& target);
  // Writes the completion row's link text over the typed trigger and query.
  Q_INVOKABLE void chooseCompletion(int row);
  // Escape: closes the completion, leaving the text and the caret.
  Q_INVOKABLE void closeCompletion();

 Q_SIGNALS:
  void noteIdChanged();
  void draftsChanged();
  void noteChanged();
  void saveStateChanged();
  // A save of this editor ended (sent or failed), current or not.
  void saveFinished();
  void cursorChanged();
  void completionChanged();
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

  void loadNote();
  void updateCompletion();
  void scheduleSave();
  void notesDidChange();
  void startSave(Snapshot snapshot);
  void saveEnded(int revision, std::optional<QString> error);

  NoteService& notes_;
  QTimer timer_;
  QString noteId_;
  QString titleDraft_;
  QString bodyDraft_;
  bool hasLoaded_ = false;
  int revision_ = 0;
  int running_ = 0;
  std::optional<Snapshot> pending_;
  std::optional<QString> saveError_;
  int cursor_ = 0;
  std::optional<CompletionEngine::OpenQuery> open_;
  CompletionListModel completion_;
  NotePropertiesModel properties_;
};

}  // namespace mivo
