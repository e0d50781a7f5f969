#include "Notes/NoteEditorViewModel.hpp"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>

#include "Bookmarks/Bookmark.hpp"
#include "Data/LinkRef.hpp"
#include "Data/ServiceError.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Notes/LinkResolver.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteService.hpp"
#include "Shell/Console.hpp"

namespace mivo {

namespace {

QVariantList linkObjects(const std::vector<LinkRef>& links) {
  QVariantList out;
  for (const LinkRef& link : links) {
    out.push_back(QVariantMap{{QStringLiteral("kind"), rawValue(link.kind)},
                              {QStringLiteral("targetId"), link.targetId},
                              {QStringLiteral("rawText"), link.rawText},
                              {QStringLiteral("displayTitle"), link.displayTitle}});
  }
  return out;
}

// Runs an action of the note; a failure writes `failureLine` and the error.
void runAction(QCoro::Task<void> (*action)(NoteService&, QString), NoteService& notes, const QString& id,
               const QString& failureLine) {
  [](QCoro::Task<void> (*run)(NoteService&, QString), NoteService* store, QString noteId,
     QString line) -> QCoro::Task<void> {
    try {
      co_await run(*store, std::move(noteId));
    } catch (const Cancelled&) {
    } catch (const std::exception& error) {
      consoleLine(line + describeNoteError(error));
    }
  }(action, &notes, id, failureLine);
}

}  // namespace

NoteEditorViewModel::NoteEditorViewModel(NoteService& notes, NotePropertyWriter& propertyWriter,
                                         QObject* parent)
    : QObject(parent), notes_(notes), properties_(notes, propertyWriter) {
  timer_.setSingleShot(true);
  timer_.setInterval(kSaveDelayMs);
  connect(&timer_, &QTimer::timeout, this, &NoteEditorViewModel::flush);
  connect(&notes_, &NoteService::notesChanged, this, &NoteEditorViewModel::notesDidChange);
}

NoteEditorViewModel::~NoteEditorViewModel() { flush(); }

void NoteEditorViewModel::setNoteId(const QString& id) {
  if (id == noteId_) return;
  flush();
  noteId_ = id;
  hasLoaded_ = false;
  titleDraft_.clear();
  bodyDraft_.clear();
  saveError_.reset();
  properties_.setNoteId(id);
  loadNote();
  Q_EMIT noteIdChanged();
  Q_EMIT draftsChanged();
  Q_EMIT noteChanged();
  Q_EMIT saveStateChanged();
}

void NoteEditorViewModel::loadNote() {
  const std::optional<Note> note = notes_.note(noteId_);
  if (!note) return;
  titleDraft_ = note->title;
  bodyDraft_ = note->body;
  hasLoaded_ = true;
}

void NoteEditorViewModel::notesDidChange() {
  if (!hasLoaded_ && !noteId_.isEmpty()) {
    loadNote();
    if (hasLoaded_) Q_EMIT draftsChanged();
  }
  Q_EMIT noteChanged();
}

void NoteEditorViewModel::setTitleDraft(const QString& title) {
  if (title == titleDraft_) return;
  titleDraft_ = title;
  Q_EMIT draftsChanged();
  scheduleSave();
}

void NoteEditorViewModel::setBodyDraft(const QString& body) {
  if (body == bodyDraft_) return;
  bodyDraft_ = body;
  Q_EMIT draftsChanged();
  scheduleSave();
  updateCompletion();
}

void NoteEditorViewModel::setCursor(int cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  Q_EMIT cursorChanged();
  updateCompletion();
}

void NoteEditorViewModel::updateCompletion() {
  open_ = CompletionEngine::openQuery(bodyDraft_, cursor_);
  completion_.setRows(open_
                          ? CompletionEngine::suggestions(*open_, notes_.notes(), notes_.bookmarks(), noteId_)
                          : std::vector<CompletionEngine::Suggestion>{});
  Q_EMIT completionChanged();
}

QString NoteEditorViewModel::completionKind() const {
  if (!open_) return {};
  return open_->kind == CompletionEngine::Kind::link ? QStringLiteral("link") : QStringLiteral("bookmark");
}

QString NoteEditorViewModel::completionEmptyText() const {
  if (!open_) return {};
  return open_->kind == CompletionEngine::Kind::link
             ? QStringLiteral("No matches \u2014 keep typing or close with esc.")
             : QStringLiteral("No matching saves.");
}

void NoteEditorViewModel::chooseCompletion(int row) {
  if (!open_ || row < 0 || row >= completion_.count()) return;
  const std::optional<CompletionEngine::Edit> edit = CompletionEngine::insert(
      bodyDraft_, cursor_, *open_, completion_.rows()[static_cast<std::size_t>(row)]);
  if (!edit) return;
  // The caret first, so the body's change finds no trigger before the trailing space.
  cursor_ = static_cast<int>(edit->cursor);
  setBodyDraft(edit->body);
  cursor_ = static_cast<int>(edit->cursor);  // the editor may have moved it with the new text
  updateCompletion();
  Q_EMIT cursorChanged();
  Q_EMIT caretMoveRequested(cursor_);
}

void NoteEditorViewModel::closeCompletion() {
  if (!open_) return;
  open_.reset();
  completion_.setRows({});
  Q_EMIT completionChanged();
}

bool NoteEditorViewModel::found() const { return notes_.note(noteId_).has_value(); }

bool NoteEditorViewModel::pinned() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note && note->pinned;
}

QString NoteEditorViewModel::displayTitle() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note ? note->displayTitle() : QString();
}

double NoteEditorViewModel::updatedAt() const {
  const std::optional<Note> note = notes_.note(noteId_);
  return note ? note->updatedAt : 0;
}

void NoteEditorViewModel::scheduleSave() {
  if (!hasLoaded_ || !notes_.note(noteId_)) return;
  pending_ = Snapshot{noteId_, titleDraft_, bodyDraft_, ++revision_};
  timer_.start();
  Q_EMIT saveStateChanged();
}

void NoteEditorViewModel::flush() {
  timer_.stop();
  if (!pending_) return;
  Snapshot snapshot = std::move(*pending_);
  pending_.reset();
  startSave(std::move(snapshot));
}

void NoteEditorViewModel::startSave(Snapshot snapshot) {
  ++running_;
  // Runs to its end even when the editor is gone; only a living editor hears the result.
  [](QPointer<NoteEditorViewModel> self, NoteService* notes, Snapshot sent) -> QCoro::Task<void> {
    const std::vector<LinkRef> links =
        LinkResolver::extractLinks(sent.body, notes->notes(), notes->bookmarks());
    const QVariantMap changes{{QString::fromLatin1("title"), sent.title},
                              {QString::fromLatin1("body"), sent.body},
                              {QString::fromLatin1("outgoingLinks"), linkObjects(links)}};
    std::optional<QString> error;
    try {
      // Named first: GCC 12 mishandles a temporary converted inside a co_await expression.
      std::function<void(Note&)> apply = [notes, title = sent.title, body = sent.body](Note& note) {
        note.title = title;
        note.body = body;
        note.outgoingLinks = LinkResolver::extractLinks(body, notes->notes(), notes->bookmarks());
      };
      co_await notes->patch(sent.noteId, changes, std::move(apply));
    } catch (const Cancelled&) {
      if (self) self->saveEnded(-1, std::nullopt);
      co_return;
    } catch (const std::exception& failure) {
      error = describeNoteError(failure);
    }
    if (self) self->saveEnded(sent.revision, std::move(error));
  }(QPointer<NoteEditorViewModel>(this), &notes_, std::move(snapshot));
}

void NoteEditorViewModel::saveEnded(int revision, std::optional<QString> error) {
  --running_;
  if (revision == revision_) saveError_ = std::move(error);
  Q_EMIT saveStateChanged();
  Q_EMIT saveFinished();
}

void NoteEditorViewModel::togglePin() {
  const std::optional<Note> note = notes_.note(noteId_);
  if (!note) return;
  [](NoteService* store, QString id, bool pinned) -> QCoro::Task<void> {
    try {
      QVariantMap change;
      change.insert(QString::fromLatin1("pinned"), pinned);
      std::function<void(Note&)> apply = [pinned](Note& local) { local.pinned = pinned; };
      co_await store->patch(id, change, std::move(apply));
    } catch (const std::exception&) {  // the button keeps showing the stored state; nothing more
    }
  }(&notes_, noteId_, !note->pinned);
}

void NoteEditorViewModel::archive() {
  runAction([](NoteService& notes, QString id) { return notes.archive(std::move(id)); }, notes_, noteId_,
            QStringLiteral("[NoteEditor] archive failed: "));
}

void NoteEditorViewModel::deleteNote() {
  timer_.stop();  // a pending save of a note being deleted has nothing left to write
  pending_.reset();
  Q_EMIT saveStateChanged();
  runAction([](NoteService& notes, QString id) { return notes.remove(std::move(id)); }, notes_, noteId_,
            QStringLiteral("[NoteEditor] delete failed: "));
}

void NoteEditorViewModel::openLink(const QString& clicked) {
  const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  qsizetype from = 0;
  qsizetype to = clicked.size();
  while (from < to && isBlank(clicked.at(from))) ++from;
  while (to > from && isBlank(clicked.at(to - 1))) --to;
  const QString target = clicked.mid(from, to - from);
  if (target.isEmpty()) return;
  const std::vector<Bookmark>& saves = notes_.bookmarks();
  if (target.startsWith(QLatin1String("bookmark:"))) {
    const QString id = target.mid(9);
    if (std::any_of(saves.begin(), saves.end(), [&id](const Bookmark& b) { return b.id() == id; }))
      Q_EMIT openBookmark(id);
    return;
  }
  if (target.startsWith(QLatin1String("note:"))) {
    const QString id = target.mid(5);
    if (notes_.note(id)) Q_EMIT openNote(id);
    return;
  }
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
  if (target.startsWith(QLatin1Char('#'))) return;
  [](QPointer<NoteEditorViewModel> self, NoteService* notes, QString title) -> QCoro::Task<void> {
    QString id;
    try {
      id = co_await notes->create(title, QString());
    } catch (const Cancelled&) {
      co_return;
    } catch (const std::exception& error) {
      consoleLine(QString::fromLatin1("[NoteEditor] auto-create on link click failed: ") +
                  describeNoteError(error));
      co_return;
    }
    for (int tries = 0; tries < 20 && self && !notes->note(id); ++tries)
      co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    if (self) Q_EMIT self->openNote(id);
  }(QPointer<NoteEditorViewModel>(this), &notes_, target);
}

}  // namespace mivo
