/*
 * Serves the archived notes to a list view as indices into NoteService's own note vector rather
 * than as copies. A change of the notes or of the query runs rebuild, which recomputes the indices
 * through visibleNotes inside a model reset; data then reads the notes through them. The indices
 * fit only the vector they were computed from, so a change of the notes has to reach rebuild
 * before data is called again. Restoring and deleting run as coroutines that do not touch the
 * rows; those follow when the service signals a change.
 */
#include "Notes/ArchivedNotesModel.hpp"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <algorithm>

#include "Data/AppLog.hpp"
#include "Data/WikiLinks.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteLoadFailure.hpp"
#include "Notes/NoteRows.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

// data hands the role number straight to noterows::sharedData, so these three roles must have the
// same values on both sides; reordering the enum stops the build here.
static_assert(ArchivedNotesModel::NoteIdRole == noterows::kNoteIdRole &&
              ArchivedNotesModel::TitleRole == noterows::kTitleRole &&
              ArchivedNotesModel::IconRole == noterows::kIconRole);

ArchivedNotesModel::ArchivedNotesModel(NoteService& notes, QObject* parent)
    : QAbstractListModel(parent), notes_(notes) {
  connect(&notes_, &NoteService::notesChanged, this, &ArchivedNotesModel::rebuild);
  // Loading and error changes leave the rows as they are but can alter state and loadFailure, so
  // they emit the notify signal without a model reset.
  connect(&notes_, &NoteService::isLoadingChanged, this, &ArchivedNotesModel::layoutRefreshed);
  connect(&notes_, &NoteService::lastErrorChanged, this, &ArchivedNotesModel::layoutRefreshed);
  // The service may already hold notes, and no notesChanged would come for those.
  rebuild();
}

// Collects the archived notes, sorts them, then filters, which keeps the order. With archivedAt 5,
// none and 9 the result is {2, 0}.
std::vector<std::size_t> ArchivedNotesModel::visibleNotes(const std::vector<Note>& notes,
                                                          const QString& query) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].archivedAt) rows.push_back(i);
  }
  // The loop above let in only notes with archivedAt set, which the dereferences here rely on.
  // Being stable, the sort leaves notes archived at the same moment in their order in `notes`.
  std::stable_sort(rows.begin(), rows.end(), [&notes](std::size_t a, std::size_t b) {
    return *notes[a].archivedAt > *notes[b].archivedAt;
  });
  if (query.isEmpty()) return rows;
  const QString q = query.toLower();
  // The predicate answers whether to drop a note, so a match returns false. The costlier body
  // conversion runs only when the title did not match.
  std::erase_if(rows, [&](std::size_t i) {
    const Note& note = notes[i];
    if (note.displayTitle().toLower().contains(q)) return false;
    if (plainTextOfWikiLinks(note.body).toLower().contains(q)) return false;
    return std::none_of(note.tags.begin(), note.tags.end(),
                        [&q](const QString& tag) { return tag.toLower().contains(q); });
  });
  return rows;
}

void ArchivedNotesModel::rebuild() {
  beginResetModel();
  rows_ = visibleNotes(notes_.notes(), query_);
  endResetModel();
  // Comes after the reset, so that bindings on count and state read the new rows.
  Q_EMIT layoutRefreshed();
}

// A valid parent is a row of this flat list, and rows have no children.
int ArchivedNotesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ArchivedNotesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Note& note = notes_.notes().at(rows_[static_cast<std::size_t>(index.row())]);
  if (auto shared = noterows::sharedData(note, role)) return *shared;
  switch (role) {
    // archivedAt counts seconds and Qt takes milliseconds: 86400.5 becomes 86400500. The day is
    // the one in local time.
    case ArchivedRole: {
      // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the rows hold archived notes alone
      const QDate day = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*note.archivedAt * 1000.0)).date();
      return QLocale().toString(day, QStringLiteral("MMM d, yyyy"));
    }
    case SourceRole:
      // Only the presence of the property counts here, not its value.
      return note.properties.contains(QStringLiteral("dailyNote")) ? QStringLiteral("Daily")
                                                                   : QStringLiteral("Notes");
    default:
      return {};
  }
}

QHash<int, QByteArray> ArchivedNotesModel::roleNames() const {
  return {{NoteIdRole, "noteId"},
          {TitleRole, "title"},
          {IconRole, "icon"},
          {ArchivedRole, "archived"},
          {SourceRole, "source"}};
}

void ArchivedNotesModel::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  Q_EMIT queryChanged();
  rebuild();
}

QString ArchivedNotesModel::loadFailure() const { return notesLoadFailure(notes_); }

// The order of the tests decides: "loading" applies only while no notes are held, so a reload
// keeps showing the table, and a load failure wins over rows that exist. "empty" covers both an
// empty archive and a query without matches.
QString ArchivedNotesModel::state() const {
  const bool none = notes_.notes().empty();
  if (notes_.isLoading() && none) return QStringLiteral("loading");
  if (!loadFailure().isEmpty()) return QStringLiteral("unavailable");
  if (rows_.empty()) return QStringLiteral("empty");
  return QStringLiteral("table");
}

namespace {

// The parameters are taken by value because the coroutine outlives its caller's frame. The model
// may be destroyed during the await, hence the QPointer: the failure is still logged then, but no
// signal is emitted.
QCoro::Task<void> runArchiveAction(QPointer<ArchivedNotesModel> self, QCoro::Task<void> action,
                                   QString prefix) {
  try {
    co_await std::move(action);
  } catch (const std::exception& error) {
    qCCritical(AppLog::archive, "%s", qUtf8Printable(prefix + describeNoteError(error)));
    if (self) Q_EMIT self->actionFailed(describeNoteError(error));
  }
}

}  // namespace

// A QCoro task runs on when its Task object is dropped, so this returns without waiting for the
// outcome; a failure arrives through actionFailed.
void ArchivedNotesModel::restore(const QString& id) {
  runArchiveAction(QPointer<ArchivedNotesModel>(this), notes_.restore(id),
                   QStringLiteral("restore failed: "));
}

void ArchivedNotesModel::deletePermanently(const QString& id) {
  runArchiveAction(QPointer<ArchivedNotesModel>(this), notes_.remove(id),
                   QStringLiteral("permanent delete failed: "));
}

}  // namespace mivo
