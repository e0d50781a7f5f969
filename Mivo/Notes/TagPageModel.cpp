/*
 * Holds copies of the unarchived notes and of the saves that carry one tag, and hands them to QML
 * as property maps. A new tag or a change of the notes runs `rebuild`, which filters both lists
 * again and emits `contentChanged`; the getters then read the copies. Nothing here listens for
 * changes of the saves, so `rebuild` must be called from outside for those. `generate` runs a
 * coroutine over the port and ends in `openNote` or in a message in `error_`.
 */
#include "Notes/TagPageModel.hpp"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QVariantMap>
#include <algorithm>

#include "Bookmarks/BookmarkList.hpp"
#include "Data/WikiLinks.hpp"
#include "Notes/MapOfContentPort.hpp"
#include "Notes/NoteLoadFailure.hpp"
#include "Notes/NoteService.hpp"
#include "Notes/NotesListModel.hpp"

namespace mivo {

namespace {

// `wanted` must already be lower case, as only the tags are folded here: "work" matches a tag
// "Work" but not "workshop".
bool carries(const QStringList& tags, const QString& wanted) {
  return std::any_of(tags.begin(), tags.end(),
                     [&wanted](const QString& tag) { return tag.toLower() == wanted; });
}

}  // namespace

TagPageModel::TagPageModel(NoteService& notes, std::function<BookmarkRows()> saves, QObject* parent)
    : QObject(parent), store_(notes), allSaves_(std::move(saves)) {
  connect(&store_, &NoteService::notesChanged, this, &TagPageModel::rebuild);
  // The lists do not depend on the error, so QML is only told to read the words again.
  connect(&store_, &NoteService::lastErrorChanged, this, &TagPageModel::contentChanged);
}

EmptyListWords TagPageModel::emptyWords() const {
  EmptyListWords plain{
      QStringLiteral("Nothing tagged #") + tag_,
      QStringLiteral("Notes and bookmarks with this tag will be collected here automatically."),
      QStringLiteral("number")};
  // A failure of the notes is told before one of the saves.
  if (const QString notes = notesLoadFailure(store_); !notes.isEmpty())
    return EmptyListWords::of(notes, notesNoun(), plain);
  // The saves' failure counts only when the library holds no saves at all, not when merely none
  // carries the tag.
  const bool noSaves = !allSaves_ || allSaves_().empty();
  return EmptyListWords::of(noSaves && savesFailure_ ? savesFailure_() : QString(), BookmarkList::noun(),
                            plain);
}

void TagPageModel::setTag(const QString& tag) {
  if (tag == tag_) return;
  tag_ = tag;
  // The error came from generating for the previous tag; `mocError` notifies through
  // `generationChanged`, hence the second signal below.
  error_.reset();
  rebuild();
  Q_EMIT generationChanged();
}

void TagPageModel::setMapOfContent(MapOfContentPort* port) {
  // The port is not owned; `canGenerate` depends on it and notifies through `contentChanged`.
  port_ = port;
  Q_EMIT contentChanged();
}

void TagPageModel::rebuild() {
  const QString wanted = tag_.toLower();
  notes_.clear();
  saves_.clear();
  // An empty tag leaves both lists empty.
  if (!wanted.isEmpty()) {
    for (const Note& note : store_.notes())
      if (!note.isArchived() && carries(note.tags, wanted)) notes_.push_back(note);
    // Stable, so notes with equal times keep the store's order.
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const Note& a, const Note& b) { return a.updatedAt > b.updatedAt; });
    for (const Bookmark& save : allSaves_())
      if (save.tags && carries(*save.tags, wanted)) saves_.push_back(save);
  }
  Q_EMIT contentChanged();
}

QString TagPageModel::snippet(const QString& body) {
  // Links are flattened before the split, and a line of spaces alone is passed over: "  \n Plan "
  // gives "Plan".
  for (const QString& line : plainTextOfWikiLinks(body).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) return trimmed.left(kSnippetLength);
  }
  return {};
}

QVariantList TagPageModel::notes() const {
  QVariantList out;
  // Read once, so every row's relative date is measured from the same moment.
  const double now = store_.now();
  for (const Note& note : notes_)
    out.push_back(
        QVariantMap{{QStringLiteral("id"), note.id()},
                    {QStringLiteral("title"), note.displayTitle()},
                    {QStringLiteral("icon"), note.icon.value_or(QStringLiteral("doc.text"))},
                    {QStringLiteral("snippet"), snippet(note.body)},
                    {QStringLiteral("updatedAt"), note.updatedAt},
                    {QStringLiteral("accessibleValue"),
                     QStringLiteral("Note, updated ") + NotesListModel::relativeDate(note.updatedAt, now)}});
  return out;
}

QVariantList TagPageModel::saves() const {
  QVariantList out;
  for (const Bookmark& save : saves_)
    out.push_back(QVariantMap{{QStringLiteral("id"), save.id()},
                              {QStringLiteral("title"), save.displayTitle()},
                              {QStringLiteral("source"), save.sourceName()},
                              {QStringLiteral("icon"), save.typeIconName()}});
  return out;
}

void TagPageModel::dismissError() {
  if (!error_) return;
  error_.reset();
  Q_EMIT generationChanged();
}

void TagPageModel::generate() {
  if (!canGenerate()) return;
  generating_ = true;
  error_.reset();
  Q_EMIT generationChanged();
  // `canGenerate` also turns on `generating_` but notifies through this signal, so both are
  // emitted, here and at the end.
  Q_EMIT contentChanged();
  // The lambda captures nothing: it is destroyed with this statement while its coroutine may still
  // be waiting, whereas parameters are copied into the coroutine. The tag is thus the one at the
  // click, even if the page changes tag meanwhile.
  [](QPointer<TagPageModel> self, MapOfContentPort* port, QString tag) -> QCoro::Task<void> {
    const MapOfContentOutcome outcome = co_await port->generateForTag(tag);
    // The model may have been destroyed during the wait.
    if (!self || std::holds_alternative<MapOfContentOutcome::Stopped>(outcome.value)) co_return;
    self->generating_ = false;
    if (const auto* created = std::get_if<MapOfContentOutcome::Created>(&outcome.value))
      Q_EMIT self->openNote(created->noteId);
    else if (const auto* failed = std::get_if<MapOfContentOutcome::Failed>(&outcome.value))
      self->error_ = failed->message;
    else
      self->error_ = QStringLiteral("Nothing to map yet.");
    Q_EMIT self->generationChanged();
    Q_EMIT self->contentChanged();
  }(QPointer<TagPageModel>(this), port_, tag_);
}

}  // namespace mivo
