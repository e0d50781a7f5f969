/*
 * Keeps copies of the notes that link to the target, and beside them one snippet per row in a
 * parallel vector. rebuild fills both in one reset, and runs on notesChanged and after either
 * target setter changes its value; data then only reads by row number. countChanged also notifies
 * the texts for an empty list, so it is sent after a rebuild and when the service's error changes,
 * which leaves the rows alone.
 */
#include "Notes/BacklinksModel.hpp"

#include "Data/TrimBlanks.hpp"
#include "Data/WikiLinks.hpp"
#include "Notes/LinkGraphService.hpp"
#include "Notes/NoteLoadFailure.hpp"
#include "Notes/NoteRows.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

// The shared roles are answered by noterows::sharedData by number, so the values must agree.
static_assert(BacklinksModel::NoteIdRole == noterows::kNoteIdRole &&
              BacklinksModel::TitleRole == noterows::kTitleRole &&
              BacklinksModel::IconRole == noterows::kIconRole);

BacklinksModel::BacklinksModel(NoteService& notes, LinkGraphService& graph, QObject* parent)
    : QAbstractListModel(parent), notes_(notes), graph_(graph) {
  connect(&notes_, &NoteService::notesChanged, this, &BacklinksModel::rebuild);
  connect(&notes_, &NoteService::lastErrorChanged, this, &BacklinksModel::countChanged);
}

// Built anew at each call from the current load failure, so the four getters that use it hold no
// text that could go stale.
EmptyListWords BacklinksModel::emptyWords() const {
  return EmptyListWords::of(
      notesLoadFailure(notes_), notesNoun(),
      {QStringLiteral("No backlinks"), QStringLiteral("Notes that link here will appear in this list."),
       QStringLiteral("arrow.uturn.backward")});
}

// For the target "Plan" and the lines "Intro" and "my plan B" the result is "my plan B"; without a
// mention it would be "Intro". No value means that no line has visible text.
std::optional<QString> BacklinksModel::snippet(const Note& linking, const QString& targetTitle) {
  const QStringList lines = nonEmptyLines(plainTextOfWikiLinks(linking.body));
  // Every string contains the empty string, so without this test an unknown target would match the
  // first line.
  if (!targetTitle.isEmpty()) {
    for (const QString& line : lines) {
      if (line.contains(targetTitle, Qt::CaseInsensitive)) return trimBlanksAndTabs(line);
    }
  }
  for (const QString& line : lines) {
    if (!trimBlanksAndTabs(line).isEmpty()) return line;
  }
  return std::nullopt;
}

// Empty when the target is not found, which sends snippet straight to its first non-blank line.
QString BacklinksModel::targetTitle() const {
  if (kind_ == QLatin1String("bookmark")) {
    for (const Bookmark& save : notes_.bookmarks()) {
      if (save.id() == id_) return save.displayTitle();
    }
    return {};
  }
  const auto note = notes_.note(id_);
  return note ? note->displayTitle() : QString();
}

void BacklinksModel::rebuild() {
  beginResetModel();
  // An empty id gives no rows without asking the graph. Any kind other than "bookmark" is looked
  // up as a note.
  rows_ = id_.isEmpty()                        ? std::vector<Note>()
          : kind_ == QLatin1String("bookmark") ? graph_.backlinksToBookmark(id_)
                                               : graph_.backlinksToNote(id_);
  const QString title = targetTitle();
  snippets_.clear();
  // A missing snippet is pushed too, so that snippets_[row] keeps belonging to rows_[row].
  for (const Note& note : rows_) snippets_.push_back(snippet(note, title));
  endResetModel();
  Q_EMIT countChanged();
}

// Kind and id are set separately and each change rebuilds, so between the two calls the rows come
// from the new value of one and the old value of the other.
void BacklinksModel::setTargetKind(const QString& kind) {
  if (kind == kind_) return;
  kind_ = kind;
  Q_EMIT targetChanged();
  rebuild();
}

void BacklinksModel::setTargetId(const QString& id) {
  if (id == id_) return;
  id_ = id;
  Q_EMIT targetChanged();
  rebuild();
}

int BacklinksModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BacklinksModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const Note& note = rows_[row];
  if (auto shared = noterows::sharedData(note, role)) return *shared;
  switch (role) {
    case SnippetRole:
      return snippets_[row].value_or(QString());
    case AccessibleValueRole:
      // Unlike SnippetRole, this never answers a missing snippet with empty text, so there are
      // words to announce.
      return snippets_[row].value_or(QStringLiteral("Linked note"));
    default:
      return {};
  }
}

QHash<int, QByteArray> BacklinksModel::roleNames() const {
  return {{NoteIdRole, "noteId"},
          {TitleRole, "title"},
          {IconRole, "icon"},
          {SnippetRole, "snippet"},
          {AccessibleValueRole, "accessibleValue"}};
}

}  // namespace mivo
