/*
 * Turns edits of a note's drafts into saves that go out singly. A draft setter makes a snapshot of
 * the whole text in pending_, flush moves it to queued_, sendNext starts it, and saveEnded records
 * the result and starts the next. A refused save instead puts the newest text into a new note and
 * loads the stored one into the drafts. hasLoaded_ and reloading_ gate both directions: without
 * the first no save is scheduled, and during the second store changes leave the drafts alone.
 * Completion picks and agent answers change the body through applyEdit, so they are saved like
 * typing.
 */
#include "Notes/NoteEditorViewModel.hpp"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/AppLog.hpp"
#include "Data/LinkRef.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/TrimBlanks.hpp"
#include "Notes/LinkResolver.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteMarkdownExport.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

namespace {

// Runs an action of the note; a failure writes `failureLine` and the error.
void runNoteAction(QCoro::Task<void> (*action)(NoteService&, QString), NoteService& notes, const QString& id,
                   const QString& failureLine) {
  // The coroutine gets all it needs as parameters, which are copied into its frame. Captures would
  // live in the temporary lambda, which is gone once this statement ends while the coroutine may
  // still be waiting.
  [](QCoro::Task<void> (*run)(NoteService&, QString), NoteService* store, QString noteId,
     QString line) -> QCoro::Task<void> {
    try {
      co_await run(*store, std::move(noteId));
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      // The text goes in as an argument of "%s", so a percent sign in an error is printed and not
      // read as a format.
      qCCritical(AppLog::noteEditor, "%s", qUtf8Printable(line + describeNoteError(error)));
    }
  }(action, &notes, id, failureLine);
}

}  // namespace

// The graph and the agent panel get functions instead of values, so each call reads the notes,
// drafts and caret of that moment, also after another note was opened.
NoteEditorViewModel::NoteEditorViewModel(NoteService& notes, NotePropertyWriter& propertyWriter,
                                         QObject* parent)
    : QObject(parent),
      notes_(notes),
      graph_([&notes]() -> const std::vector<Note>& { return notes.notes(); },
             [&notes] { return notes.bookmarks(); }),
      properties_(notes, propertyWriter),
      cli_(NoteCLIComposer::Editor{[this] { return notes_.note(noteId_); }, [this] { return titleDraft_; },
                                   [this] { return bodyDraft_; }, [this] { return cursor_; },
                                   [this]() -> const std::vector<Note>& { return notes_.notes(); },
                                   [this] { return notes_.bookmarks(); },
                                   [this](const QString& body, int cursor) { applyEdit({body, cursor}); }}) {
  timer_.setSingleShot(true);
  timer_.setInterval(kSaveDelayMs);
  connect(&timer_, &QTimer::timeout, this, &NoteEditorViewModel::flush);
  connect(&notes_, &NoteService::notesChanged, this, &NoteEditorViewModel::notesDidChange);
  connect(&notes_, &NoteService::queuedTextRefused, this, &NoteEditorViewModel::queuedTextRefused);
  connect(&queries_, &QueryBlocksModel::openNote, this, &NoteEditorViewModel::openNote);
  connect(&queries_, &QueryBlocksModel::openBookmark, this, &NoteEditorViewModel::openBookmark);
  // linkCount and shownLinks are not named here because they share the notify signal of "links".
  notifier_.follow(&NoteEditorViewModel::noteChanged,
                   {"hasLoaded", "found", "pinned", "tags", "links", "displayTitle", "dailyNoteDate",
                    "iconName", "updatedAt"});
}

// What is still queued leaves after the save in flight (at once when none is), over the note as
// the store lists it then: nobody is left to answer a refusal, so the store lays the text on a
// newer version instead. A reload waiting for the notes' load ends first, told nothing.
NoteEditorViewModel::~NoteEditorViewModel() {
  endWaitsOf(*this);
  timer_.stop();
  // Going through queue() lets the last typing replace an older queued snapshot of the same note,
  // so that note is sent once, with its newest text.
  if (pending_) queue(std::move(*pending_));
  pending_.reset();
  // The coroutine of the save in flight holds the same shared deque, so it finds these snapshots
  // after this object is gone. With no save in flight nobody would look there, hence the direct
  // start below.
  for (Snapshot& snapshot : queued_) leftBehind_->push_back(std::move(snapshot));
  queued_.clear();
  if (!sending_) sendLeftBehind(QPointer<NoteService>(&notes_), leftBehind_);
}

namespace {

// A snapshot's text as a change of its note; the links are read once, as the text is sent, so the
// server and the local copy get the same.
NotePatch textChange(const NoteService& notes, const QString& title, const QString& body) {
  NotePatch change;
  change.title = title;
  change.body = body;
  change.outgoingLinks = LinkResolver::extractLinks(body, notes.notes(), notes.bookmarks());
  return change;
}

}  // namespace

// Static, because it runs when the editor no longer exists. The store is tested again before each
// snapshot since it may go during a wait. A snapshot leaves the deque before it is sent, so a
// failure is logged and the loop moves on to the next one; a cancellation ends the loop.
QCoro::Task<void> NoteEditorViewModel::sendLeftBehind(QPointer<NoteService> notes,
                                                      std::shared_ptr<std::deque<Snapshot>> left) {
  while (notes && !left->empty()) {
    const Snapshot next = std::move(left->front());
    left->pop_front();
    try {
      co_await notes->patch(next.noteId, textChange(*notes, next.title, next.body));
    } catch (const Cancelled&) {
      co_return;
    } catch (const std::exception& failure) {
      qCCritical(AppLog::noteEditor, "save failed: %s", qUtf8Printable(describeNoteError(failure)));
    }
  }
}

void NoteEditorViewModel::setNoteId(const QString& id) {
  if (id == noteId_) return;
  // pending_ has room for one snapshot, so the old note's must move to the queue before the first
  // edit of the new note takes its place.
  flush();
  noteId_ = id;
  hasLoaded_ = false;
  titleDraft_.clear();
  titleCutNotice_.clear();
  bodyDraft_.clear();
  saveError_.reset();
  conflictMessage_.clear();
  conflictCopyId_.clear();
  cli_.reset();
  properties_.setNoteId(id);
  loadNote();
  // Done even when the store does not have the note yet: the body is then empty, and the previous
  // note's text no longer feeds the cards.
  queries_.setBody(bodyDraft_, true);
  Q_EMIT noteIdChanged();
  Q_EMIT draftsChanged();
  Q_EMIT noteChanged();
  Q_EMIT saveStateChanged();
  Q_EMIT conflictChanged();
}

void NoteEditorViewModel::loadNote() {
  const std::optional<Note> note = notes_.note(noteId_);
  // hasLoaded_ stays false here, which makes notesDidChange try again at the next change of the
  // store.
  if (!note) return;
  titleDraft_ = note->title;
  bodyDraft_ = note->body;
  storedTitle_ = note->title;
  storedBody_ = note->body;
  hasLoaded_ = true;
  // A save of this note still on its way keeps the version it will answer.
  const bool inFlight = std::any_of(queued_.begin(), queued_.end(),
                                    [this](const Snapshot& queued) { return queued.noteId == noteId_; });
  if (!inFlight && !sending_) bases_.insert(noteId_, note->updatedAt);
}

void NoteEditorViewModel::notesDidChange() {
  if (!hasLoaded_ && !reloading_ && !noteId_.isEmpty()) {
    loadNote();
    if (hasLoaded_) {
      queries_.setBody(bodyDraft_, true);
      Q_EMIT draftsChanged();
    }
  } else {
    followStoredNote();
  }
  // Sent even when the drafts stay as they are: pin, tags, links and icon are read from the store
  // and may have changed alone.
  Q_EMIT noteChanged();
}

bool NoteEditorViewModel::draftsUnsaved() const {
  // A save in flight counts whichever note it belongs to. The change passed over meanwhile is not
  // missed, since saveEnded calls followStoredNote again.
  if (pending_ || sending_) return true;
  if (std::any_of(queued_.begin(), queued_.end(),
                  [this](const Snapshot& queued) { return queued.noteId == noteId_; }))
    return true;
  // Catches text that has no snapshot left. If "A" is stored and the save of "AB" failed, nothing
  // is pending or queued, but the drafts still differ from the stored text and must not be
  // replaced.
  return titleDraft_ != storedTitle_ || bodyDraft_ != storedBody_;
}

void NoteEditorViewModel::followStoredNote() {
  if (!hasLoaded_ || reloading_ || noteId_.isEmpty() || draftsUnsaved()) return;
  const std::optional<Note> note = notes_.note(noteId_);
  if (!note) return;
  // Whatever changed (the text, the tags, the pin), the next save goes over this version.
  bases_.insert(noteId_, note->updatedAt);
  if (note->title == storedTitle_ && note->body == storedBody_) return;
  // Assigned directly, because the setters would schedule a save of text that has just come from
  // the store.
  titleDraft_ = storedTitle_ = note->title;
  bodyDraft_ = storedBody_ = note->body;
  queries_.setBody(bodyDraft_, true);
  updateCompletion();
  Q_EMIT draftsChanged();
}

void NoteEditorViewModel::setTitleDraft(const QString& title) {
  if (title == titleDraft_) return;
  if (title.size() > kTitleLimit) {
    // Counts UTF-16 units. A title of 32,770 units keeps 32,767 and moves 3 to the body; if the
    // last kept unit is the first half of a surrogate pair, it keeps 32,766 and moves 4.
    qsizetype cut = kTitleLimit;
    if (title[cut - 1].isHighSurrogate()) --cut;  // a character is never split
    const QString rest = title.mid(cut);
    titleDraft_ = title.left(cut);
    titleCutNotice_ = titleCutText(rest.size());
    // The moved rest is never empty, so this call finds a changed body, emits draftsChanged and
    // schedules the save for title and body together. The title and the notice must therefore be
    // set before it.
    setBodyDraft(bodyDraft_.isEmpty() ? rest : rest + QLatin1Char('\n') + bodyDraft_);
    return;
  }
  titleDraft_ = title;
  Q_EMIT draftsChanged();
  scheduleSave();
}

// `moved` is a number of UTF-16 units, so an emoji stored as a surrogate pair counts as 2.
QString NoteEditorViewModel::titleCutText(qsizetype moved) {
  const QLocale locale;
  return QStringLiteral("A title holds up to %1 characters: the other %2 now start the note.")
      .arg(locale.toString(kTitleLimit), locale.toString(moved));
}

void NoteEditorViewModel::setBodyDraft(const QString& body) {
  // Also stops the echo when the body editor writes back the text it has just been given.
  if (body == bodyDraft_) return;
  bodyDraft_ = body;
  Q_EMIT draftsChanged();
  // The flag is false for an edit and true where a text is loaded from the store.
  queries_.setBody(bodyDraft_, false);
  scheduleSave();
  // Comes after draftsChanged because the editor may move the caret while it takes the new text,
  // and the open query depends on both text and caret.
  updateCompletion();
  cli_.bodyChanged();
}

void NoteEditorViewModel::setCursor(int cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Q_EMIT cursorChanged();
  updateCompletion();
}

void NoteEditorViewModel::updateCompletion() {
  // Must be compared with open_ before it is moved there. Two empty queries are equal, so plain
  // typing without a trigger does not count as reopened.
  std::optional<CompletionEngine::OpenQuery> open = CompletionEngine::openQuery(bodyDraft_, cursor_);
  // Another query starts the highlight over; the same one's new rows keep it on its suggestion.
  const bool reopened = open != open_;
  open_ = std::move(open);
  completion_.setRows(open_
                          ? CompletionEngine::suggestions(*open_, notes_.notes(), notes_.bookmarks(), noteId_)
                          : std::vector<CompletionEngine::Suggestion>{},
                      reopened);
  Q_EMIT completionChanged();
}

QString NoteEditorViewModel::completionKind() const {
  if (!open_) return {};
  switch (open_->kind) {
    case CompletionEngine::Kind::link:
      return QStringLiteral("link");
    case CompletionEngine::Kind::bookmark:
      return QStringLiteral("bookmark");
    case CompletionEngine::Kind::command:
      return QStringLiteral("command");
  }
  return {};
}

QString NoteEditorViewModel::completionEmptyText() const {
  if (!open_) return {};
  switch (open_->kind) {
    case CompletionEngine::Kind::link:
      return QStringLiteral("No matches \u2014 keep typing or close with esc.");
    case CompletionEngine::Kind::bookmark:
      return QStringLiteral("No matching saves.");
    case CompletionEngine::Kind::command:
      return QStringLiteral("No CLI commands match \u201c") + open_->query + QStringLiteral("\u201d.");
  }
  return {};
}

void NoteEditorViewModel::chooseCompletion(int row) {
  if (!open_ || row < 0 || row >= completion_.count()) return;
  // A reference into the model's rows: it holds only until updateCompletion or closeCompletion
  // sets new rows, so the edit is worked out from it before applyEdit runs.
  const CompletionEngine::Suggestion& chosen = completion_.rows()[static_cast<std::size_t>(row)];
  if (open_->kind == CompletionEngine::Kind::command) {
    selectCommand(*open_, chosen.id);
    return;
  }
  const std::optional<CompletionEngine::Edit> edit =
      CompletionEngine::insert(bodyDraft_, cursor_, *open_, chosen);
  if (edit) applyEdit(*edit);
}

bool NoteEditorViewModel::chooseHighlightedCompletion() {
  if (!open_ || completion_.highlighted() < 0) return false;
  chooseCompletion(completion_.highlighted());
  return true;
}

void NoteEditorViewModel::applyEdit(const CompletionEngine::Edit& edit) {
  // The caret first, so the body's change finds no trigger before the caret.
  cursor_ = static_cast<int>(edit.cursor);
  setBodyDraft(edit.body);
  cursor_ = static_cast<int>(edit.cursor);  // the editor may have moved it with the new text
  // Needed again for the restored caret: setBodyDraft does nothing for an unchanged text, and
  // otherwise may have looked for a query at the place the editor moved the caret to.
  updateCompletion();
  Q_EMIT cursorChanged();
  Q_EMIT caretMoveRequested(cursor_);
}

// `open` and `id` refer to open_ and to a completion row, both of which applyEdit replaces. They
// are used up before that call; `command` points into the list of commands and stays valid.
void NoteEditorViewModel::selectCommand(const CompletionEngine::OpenQuery& open, const QString& id) {
  const std::vector<NoteCLIPrompt::Command>& all = NoteCLIPrompt::commands();
  const auto command =
      std::find_if(all.begin(), all.end(), [&id](const NoteCLIPrompt::Command& c) { return c.id == id; });
  if (command == all.end()) return;
  const std::optional<CompletionEngine::Edit> edit =
      CompletionEngine::removeTrigger(bodyDraft_, cursor_, open);
  if (edit) applyEdit(*edit);
  // applyEdit has just looked for a query in the shortened text and may have found another one;
  // the list must be closed when the agent panel opens.
  closeCompletion();
  cli_.open(*command);
}

// The trigger stays in the text, so the next edit or caret move looks for a query again.
void NoteEditorViewModel::closeCompletion() {
  if (!open_) return;
  open_.reset();
  completion_.setRows({}, true);
  Q_EMIT completionChanged();
}

// This and the getters that follow ask the store at each call, so they show the stored note and
// not the drafts, with a default when the store has no such note.
bool NoteEditorViewModel::found() const { return notes_.note(noteId_).has_value(); }

bool NoteEditorViewModel::pinned() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note && note->pinned;
}

QStringList NoteEditorViewModel::tags() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note ? note->tags : QStringList();
}

int NoteEditorViewModel::linkCount() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note ? static_cast<int>(note->outgoingLinks.size()) : 0;
}

QVariantList NoteEditorViewModel::linkRows(std::optional<qsizetype> limit) const {
  std::optional<Note> note = notes_.note(noteId_);
  QVariantList out;
  if (!note) return out;
  // Cut before resolving, so 5,000 links with a limit of 100 cost 100 look-ups. `note` is a copy,
  // and the stored note keeps its links.
  if (limit && qsizetype(note->outgoingLinks.size()) > *limit) note->outgoingLinks.resize(size_t(*limit));
  for (const ResolvedLink& link : graph_.outgoingLinks(*note)) {
    QString symbol;
    switch (link.kind) {
      case ResolvedLink::Case::note:
        symbol = link.note && link.note->icon ? *link.note->icon : QStringLiteral("doc.text");
        break;
      case ResolvedLink::Case::bookmark:
        symbol = link.bookmark ? link.bookmark->typeIconName() : QStringLiteral("bookmark");
        break;
      case ResolvedLink::Case::entity:
        symbol = QStringLiteral("person.2");
        break;
      case ResolvedLink::Case::tag:
        symbol = QStringLiteral("number");
        break;
      case ResolvedLink::Case::unresolved:
        symbol = QStringLiteral("doc.badge.plus");
        break;
    }
    out.push_back(QVariantMap{{QStringLiteral("id"), link.id()},
                              {QStringLiteral("title"), link.title()},
                              {QStringLiteral("symbol"), symbol},
                              {QStringLiteral("tone"), int(link.tone())}});
  }
  return out;
}

void NoteEditorViewModel::openResolvedLink(const QString& id) {
  if (id.startsWith(QLatin1String("note:"))) {
    // 5 and 9 are the lengths of the prefixes: "note:42" gives "42". The target is looked up at
    // the click because it may have gone since the row was made.
    if (notes_.note(id.mid(5))) Q_EMIT openNote(id.mid(5));
  } else if (id.startsWith(QLatin1String("bookmark:"))) {
    const QString saveId = id.mid(9);
    const BookmarkRows& saves = notes_.bookmarks();
    if (std::any_of(saves.begin(), saves.end(), [&saveId](const Bookmark& b) { return b.id() == saveId; }))
      Q_EMIT openBookmark(saveId);
  }
}

QString NoteEditorViewModel::displayTitle() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note ? note->displayTitle() : QString();
}

namespace {

std::optional<QDate> dailyNoteDay(const std::optional<Note>& note) {
  if (!note) return std::nullopt;
  const auto key = note->properties.constFind(QStringLiteral("dailyNote"));
  if (key == note->properties.cend()) return std::nullopt;
  const QDate day = QDate::fromString(*key, QStringLiteral("yyyy-MM-dd"));
  // A value that is no real day, such as 30 February, leaves the note an ordinary one without date
  // or sun symbol.
  return day.isValid() ? std::optional<QDate>(day) : std::nullopt;
}

}  // namespace

QString NoteEditorViewModel::dailyNoteDate() const {
  const auto day = dailyNoteDay(notes_.note(noteId_));
  return day ? QLocale().toString(*day, QLocale::LongFormat) : QString();
}

QString NoteEditorViewModel::iconName() const {
  const std::optional<Note> note = notes_.note(noteId_);
  if (dailyNoteDay(note)) return QStringLiteral("sun.max");
  return note && note->icon && !note->icon->isEmpty() ? *note->icon : QStringLiteral("doc.text");
}

double NoteEditorViewModel::updatedAt() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note ? note->updatedAt : 0;
}

void NoteEditorViewModel::scheduleSave() {
  // Before the load the drafts do not hold the note's text, and after a refusal they wait to be
  // replaced; a save then would write the wrong text over the stored note.
  if (!hasLoaded_ || !notes_.note(noteId_)) return;
  pending_ = Snapshot{noteId_, titleDraft_, bodyDraft_, ++revision_};
  // Starting a running timer begins the pause again: edits at 0, 400 and 800 ms give one save at
  // 1,400 ms.
  timer_.start();
  Q_EMIT saveStateChanged();
}

void NoteEditorViewModel::flush() {
  timer_.stop();
  if (!pending_) return;
  Snapshot snapshot = std::move(*pending_);
  // Moving the value out leaves the optional filled, and savePending would go on reporting a save.
  pending_.reset();
  queue(std::move(snapshot));
  sendNext();
}

void NoteEditorViewModel::queue(Snapshot snapshot) {
  // A newer snapshot of a note replaces the queued one: each holds the whole title and body.
  for (Snapshot& queued : queued_) {
    if (queued.noteId == snapshot.noteId) {
      // The replacement keeps its place in line: with notes A and B queued, new text for A still
      // goes before B.
      queued = std::move(snapshot);
      return;
    }
  }
  queued_.push_back(std::move(snapshot));
}

void NoteEditorViewModel::sendNext() {
  if (sending_ || queued_.empty()) return;
  Snapshot next = std::move(queued_.front());
  queued_.pop_front();
  // The base is looked up when the save leaves, not when it was queued. A snapshot that waited
  // behind another save of its note thus goes over the version which that save's answer has just
  // put into bases_.
  const auto base = bases_.constFind(next.noteId);
  startSave(std::move(next), base == bases_.constEnd() ? std::nullopt : std::optional<double>(*base));
}

void NoteEditorViewModel::startSave(Snapshot snapshot, std::optional<double> base) {
  // Set before the coroutine is started, because that runs at once up to its first wait and may
  // even reach saveEnded, which clears the flag.
  sending_ = true;
  // Runs to its end even when the editor is gone; only a living editor hears the result.
  [](QPointer<NoteEditorViewModel> self, QPointer<NoteService> notes, Snapshot sent,
     std::optional<double> startedFrom, std::shared_ptr<std::deque<Snapshot>> left) -> QCoro::Task<void> {
    NotePatch change = textChange(*notes, sent.title, sent.body);
    Outcome outcome;
    try {
      // With a base, a note that has changed since then comes back as NoteConflict. Without one
      // the text goes over whatever version there is, and serverUpdatedAt stays empty.
      if (startedFrom)
        outcome.serverUpdatedAt =
            co_await notes->patchIfUnchanged(sent.noteId, std::move(change), *startedFrom);
      else
        co_await notes->patch(sent.noteId, std::move(change));
    } catch (const Cancelled&) {
      outcome.cancelled = true;
    } catch (const NoteConflict&) {
      outcome.refused = true;
    } catch (const std::exception& failure) {
      outcome.error = describeNoteError(failure);
    }
    // The editor may have been destroyed during the wait. Its destructor then left the remaining
    // snapshots to this coroutine, which sends them.
    if (self)
      self->saveEnded(sent, std::move(outcome));
    else
      co_await sendLeftBehind(std::move(notes), std::move(left));
  }(QPointer<NoteEditorViewModel>(this), QPointer<NoteService>(&notes_), std::move(snapshot), base,
                                                                                    leftBehind_);
}

void NoteEditorViewModel::saveEnded(const Snapshot& sent, Outcome outcome) {
  // First, since sendNext starts nothing and followStoredNote changes nothing while this is set.
  sending_ = false;
  if (outcome.refused) {
    // Must run before sendNext below: it takes the note's queued snapshot out of the queue, which
    // would otherwise be sent although its note was refused.
    keepRefusedDraft(sent);
  } else if (!outcome.cancelled && !outcome.error) {
    // After a save through the outbox later saves keep the version it was made on: the queue
    // carries that one, and a server that took it answers with the text this application wrote.
    if (outcome.serverUpdatedAt)
      bases_.insert(sent.noteId, *outcome.serverUpdatedAt);
    else
      bases_.remove(sent.noteId);
    if (sent.noteId == noteId_) {
      // Takes the text that was sent, not the drafts, so that anything typed during the save still
      // counts as unsaved.
      storedTitle_ = sent.title;
      storedBody_ = sent.body;
    }
  }
  // If revision 7 fails after typing has scheduled revision 8, the failure is not shown and 8
  // decides. A success of the newest save clears an earlier error, as its outcome carries none.
  if (!outcome.cancelled && sent.revision == revision_) saveError_ = outcome.error;
  sendNext();
  // What changed under the editor while it saved shows now, unless more typing waits.
  followStoredNote();
  Q_EMIT saveStateChanged();
  Q_EMIT saveFinished();
}

QString NoteEditorViewModel::conflictCopyTitle(const QString& title, const QDateTime& when) {
  return NoteService::conflictCopyTitle(title, when);
}

void NoteEditorViewModel::queuedTextRefused(const QString& id, const QString& copyId,
                                            const QString& copyTitle) {
  bases_.remove(id);
  if (noteId_ != id) return;
  // The drafts held the refused text, which the copy keeps now; the editor shows the server's note.
  timer_.stop();
  pending_.reset();
  // Snapshots of other notes stay queued; those of this note would put the refused text over the
  // server's note.
  std::erase_if(queued_, [&id](const Snapshot& queued) { return queued.noteId == id; });
  conflictCopyId_ = copyId;
  conflictMessage_ = conflictText(copyTitle);
  hasLoaded_ = false;
  // With hasLoaded_ false alone, the next change of the store would make notesDidChange load a
  // copy that may still be the old one.
  reloading_ = true;
  [](QPointer<NoteEditorViewModel> self, NoteService* notes, QString noteId,
     OutsideWaits::Ref waits) -> QCoro::Task<void> {
    try {
      // A failure other than a cancellation is passed over, and the note is then loaded from what
      // the store has, so the editor does not stay unloaded.
      co_await notes->waitForLoad(std::move(waits));
    } catch (const Cancelled&) {
      co_return;  // the editor or the notes went first
    } catch (const std::exception&) {
    }
    if (!self || self->noteId_ != noteId) co_return;
    self->reloading_ = false;
    self->loadNote();
    self->queries_.setBody(self->bodyDraft_, true);
    Q_EMIT self->draftsChanged();
    Q_EMIT self->noteChanged();
    Q_EMIT self->saveStateChanged();
  }(QPointer<NoteEditorViewModel>(this), &notes_, id, waitsOf(*this));
  Q_EMIT conflictChanged();
}

QString NoteEditorViewModel::conflictText(const QString& copyTitle) {
  return QStringLiteral("This note was changed on another device. Your version was kept as \u201c") +
         copyTitle + QStringLiteral("\u201d.");
}

void NoteEditorViewModel::keepRefusedDraft(const Snapshot& refused) {
  // The newest text of the note: the drafts when it is open, else its queued snapshot.
  Snapshot kept = refused;
  for (auto it = queued_.begin(); it != queued_.end(); ++it) {
    if (it->noteId == refused.noteId) {
      kept = std::move(*it);
      // Erasing ends the loop because it makes the iterator invalid; one match is enough, as the
      // queue holds at most one snapshot per note.
      queued_.erase(it);
      break;
    }
  }
  const bool open = noteId_ == refused.noteId;
  if (open) {
    timer_.stop();
    pending_.reset();
    // The drafts are newer than the refused and the queued snapshot: they include typing whose
    // pause had not ended.
    kept.title = titleDraft_;
    kept.body = bodyDraft_;
    hasLoaded_ = false;  // nothing more is saved over the old version
    reloading_ = true;
    Q_EMIT noteChanged();
  }
  // loadNote sets a new base after the reload. If making the copy fails, the missing base is what
  // lets the next save go without a version check.
  bases_.remove(refused.noteId);
  // The copy keeps what the user saw beside the text: tags, pin, icon and properties (but not the
  // day key, which would make the copy a second note of that day).
  NotePatch kin;
  if (const std::optional<Note> note = notes_.note(refused.noteId)) {
    QMap<QString, QString> properties = note->properties;
    properties.remove(QStringLiteral("dailyNote"));
    // Fields are set only where the note has something to carry, so a plain note leaves the patch
    // empty and the copy needs no second request.
    if (!note->tags.isEmpty()) kin.tags = note->tags;
    if (note->pinned) kin.pinned = true;
    if (note->icon) kin.icon = *note->icon;
    if (!properties.isEmpty()) kin.properties = properties;
  }
  [](QPointer<NoteEditorViewModel> self, NoteService* notes, Snapshot text, NotePatch kin,
     OutsideWaits::Ref waits) -> QCoro::Task<void> {
    const QString title = conflictCopyTitle(text.title, QDateTime::currentDateTime());
    QString copyId;
    std::optional<QString> failure;
    try {
      // The copy is created before the drafts are replaced. If this throws, they still hold the
      // user's text and the failure branch below opens them for editing again.
      copyId = co_await notes->create(title, text.body);
      if (!kin.isEmpty()) co_await notes->patch(copyId, kin);
      // The store's own copy may still be the version that was refused, so the list is fetched
      // again and waited for before loadNote reads it.
      notes->refresh(true);
      co_await notes->waitForLoad(std::move(waits));
    } catch (const Cancelled&) {
      co_return;
    } catch (const std::exception& error) {
      failure = describeNoteError(error);
    }
    // The copy exists by now even if the editor has closed or shows another note; only the display
    // of the result is skipped.
    if (!self || self->noteId_ != text.noteId) co_return;
    self->reloading_ = false;
    if (failure) {
      // The user's text stays in the editor; its next save goes over whatever the server holds.
      self->hasLoaded_ = true;
      self->saveError_ = failure;
      Q_EMIT self->saveStateChanged();
      co_return;
    }
    self->conflictCopyId_ = copyId;
    self->conflictMessage_ = conflictText(title);
    self->loadNote();
    self->queries_.setBody(self->bodyDraft_, true);
    Q_EMIT self->draftsChanged();
    Q_EMIT self->noteChanged();
    Q_EMIT self->conflictChanged();
  }(QPointer<NoteEditorViewModel>(this), &notes_, std::move(kept), std::move(kin), waitsOf(*this));
}

void NoteEditorViewModel::dismissConflict() {
  if (conflictMessage_.isEmpty()) return;
  conflictMessage_.clear();
  conflictCopyId_.clear();
  Q_EMIT conflictChanged();
}

void NoteEditorViewModel::togglePin() {
  const std::optional<Note> note = notes_.note(noteId_);
  if (!note) return;
  [](NoteService* store, QString id, bool pinned) -> QCoro::Task<void> {
    try {
      NotePatch change;
      change.pinned = pinned;
      co_await store->patch(id, std::move(change));
    } catch (const std::exception&) {  // the button keeps showing the stored state; nothing more
    }
  }(&notes_, noteId_, !note->pinned);
}

void NoteEditorViewModel::archive() {
  runNoteAction([](NoteService& notes, QString id) { return notes.archive(std::move(id)); }, notes_, noteId_,
                QStringLiteral("archive failed: "));
}

void NoteEditorViewModel::deleteNote() {
  timer_.stop();  // a pending save of a note being deleted has nothing left to write
  pending_.reset();
  // Queued saves of other notes still go out. A save already in flight is not stopped.
  std::erase_if(queued_, [this](const Snapshot& queued) { return queued.noteId == noteId_; });
  Q_EMIT saveStateChanged();
  runNoteAction([](NoteService& notes, QString id) { return notes.remove(std::move(id)); }, notes_, noteId_,
                QStringLiteral("delete failed: "));
}

void NoteEditorViewModel::exportMarkdown() {
  // A copy taken before the chooser runs, so changes that arrive while the user picks a file do
  // not reach the export.
  const std::optional<Note> note = notes_.note(noteId_);
  if (!note || !chooseExportPath_) return;
  const QString path =
      chooseExportPath_(NoteMarkdownExport::fileName(note->displayTitle()) + QStringLiteral(".md"));
  if (path.isEmpty()) return;
  if (const std::optional<QString> error = NoteMarkdownExport::write(path, *note))
    qCCritical(AppLog::noteEditor, "export failed: %s", qUtf8Printable(*error));
}

void NoteEditorViewModel::openLink(const QString& clicked) {
  qsizetype from = 0;
  qsizetype to = clicked.size();
  while (from < to && isSpaceOrTab(clicked.at(from))) ++from;
  while (to > from && isSpaceOrTab(clicked.at(to - 1))) --to;
  // Only spaces and tabs at the ends go: " note:42 " becomes "note:42", and blanks inside a title
  // stay.
  const QString target = clicked.mid(from, to - from);
  if (target.isEmpty()) return;
  const BookmarkRows& saves = notes_.bookmarks();
  if (target.startsWith(QLatin1String("bookmark:"))) {
    const QString id = target.mid(9);
    if (std::any_of(saves.begin(), saves.end(), [&id](const Bookmark& b) { return b.id() == id; }))
      Q_EMIT openBookmark(id);
    // A target with a prefix ends here even when its id is unknown, so no note titled
    // "bookmark:42" is created.
    return;
  }
  if (target.startsWith(QLatin1String("note:"))) {
    const QString id = target.mid(5);
    if (notes_.note(id)) Q_EMIT openNote(id);
    return;
  }
  // The order decides between equal names: a note's title comes before a note's id, and that
  // before a save's title. Of several notes with one title, the first in the list opens.
  for (const Note& note : notes_.notes()) {
    if (note.displayTitle() == target) {
      Q_EMIT openNote(note.id());
      return;
    }
  }
  if (notes_.note(target)) {
    Q_EMIT openNote(target);
    return;
  }
  for (const Bookmark& save : saves) {
    if (save.displayTitle() == target) {
      Q_EMIT openBookmark(save.id());
      return;
    }
  }
  // Tested after the titles, so a note or save actually called "#ideas" still opens, while a plain
  // tag creates nothing.
  if (target.startsWith(QLatin1Char('#'))) return;
  [](QPointer<NoteEditorViewModel> self, NoteService* notes, QString title) -> QCoro::Task<void> {
    QString id;
    try {
      id = co_await notes->create(title, QString());
    } catch (const Cancelled&) {
      co_return;
    } catch (const std::exception& error) {
      qCCritical(AppLog::noteEditor, "auto-create on link click failed: %s",
                 qUtf8Printable(describeNoteError(error)));
      co_return;
    }
    // Gives the store up to a second to list the new note. If the time runs out the note is opened
    // all the same, since an editor loads a missing note once it appears.
    if (co_await notes->untilListed(id, std::chrono::seconds(1)) == SignalWait::ended) co_return;
    if (self) Q_EMIT self->openNote(id);
  }(QPointer<NoteEditorViewModel>(this), &notes_, target);
}

}  // namespace mivo
