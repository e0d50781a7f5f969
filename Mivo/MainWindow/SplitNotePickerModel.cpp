/*
 * Filters and ranks the notes of the port into a short result list and keeps one row of it
 * selected. A change of the port, the filter text or the excluded note runs `recompute`, which
 * rebuilds the results inside a model reset and then brings the selection back into range. Picking
 * only emits the note's id; what happens to it is up to the receiver. The helper functions above
 * the class hold no model state, so they can be used without a picker.
 */
#include "MainWindow/SplitNotePickerModel.hpp"

#include <QRegularExpression>
#include <algorithm>

#include "Data/WikiLinks.hpp"

namespace mivo {
namespace {

constexpr int kResultLimit = 50;

QString trimmedSpacesAndTabs(const QString& line) {
  qsizetype begin = 0, end = line.size();
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && blank(line[end - 1])) --end;
  return line.mid(begin, end - begin);
}

// `q` must already be in lower case, as only the note's side is lowered here. The title counts
// once, as a start or as a match further in, then tags and body add to it. A title "Budget" with a
// tag "budget" scores 1000 + 250 = 1250 for "bud". A match inside the title reaches at most 600 +
// 250 + 50 = 900, so it never overtakes a title that starts with the text.
int scoreOf(const Note& note, const QString& q) {
  int score = 0;
  const QString title = note.title.toLower();
  if (title.startsWith(q))
    score += 1000;
  else if (title.contains(q))
    score += 600;
  // Several matching tags still add 250 only once.
  if (std::any_of(note.tags.cbegin(), note.tags.cend(),
                  [&](const QString& tag) { return tag.toLower().contains(q); })) {
    score += 250;
  }
  if (note.body.toLower().contains(q)) score += 50;
  return score;
}

}  // namespace

// Wiki links are turned into plain text before the split, so the 120-character cut applies to what
// the reader sees.
std::optional<QString> notePreviewText(const QString& body) {
  static const QRegularExpression lineBreaks(QStringLiteral("[\\n\\x0B\\x0C\\r\\x{85}\\x{2028}\\x{2029}]"));
  for (const QString& line : plainTextOfWikiLinks(body).split(lineBreaks, Qt::SkipEmptyParts)) {
    const QString trimmed = trimmedSpacesAndTabs(line);
    // Lines holding only spaces or tabs survive `SkipEmptyParts` and are passed over here.
    if (!trimmed.isEmpty()) return trimmed.left(120);
  }
  return std::nullopt;
}

void sortNotesNewestFirst(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(),
                   [](const Note& a, const Note& b) { return a.updatedAt > b.updatedAt; });
}

std::vector<Note> filteredPickerNotes(const std::vector<Note>& notes,
                                      const std::optional<QString>& excludingNoteId, const QString& query) {
  std::vector<Note> candidates;
  for (const Note& note : notes) {
    // Archived and excluded notes go before ranking, so they take up none of the 50 places.
    if (!note.archivedAt && (!excludingNoteId || note.id() != *excludingNoteId)) candidates.push_back(note);
  }
  if (query.isEmpty()) {
    sortNotesNewestFirst(candidates);
  } else {
    const QString q = query.toLower();
    std::vector<std::pair<int, Note>> scored;
    for (Note& note : candidates) {
      // A score of 0 means no match anywhere, which drops the note.
      const int score = scoreOf(note, q);
      if (score > 0) scored.emplace_back(score, std::move(note));
    }
    // The stable sort leaves notes of equal score in the order the caller passed them.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    candidates.clear();
    for (auto& [score, note] : scored) candidates.push_back(std::move(note));
  }
  // The cut must follow the sort, or the best matches could be among those dropped.
  if (candidates.size() > kResultLimit) candidates.resize(kResultLimit);
  return candidates;
}

SplitNotePickerModel::SplitNotePickerModel(NotesPort& notes, QObject* parent)
    : QAbstractListModel(parent), notes_(&notes) {
  connect(&notes, &NotesPort::changed, this, &SplitNotePickerModel::recompute);
  // The port may already hold notes, so the first list is built without waiting for a change
  // signal.
  recompute();
}

int SplitNotePickerModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(results_.size());
}

QVariant SplitNotePickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(results_.size())) return {};
  const Note& note = results_[static_cast<size_t>(index.row())];
  switch (role) {
    case NoteIDRole:
      return note.id();
    case TitleRole:
      return note.displayTitle();
    case PreviewRole:
      return notePreviewText(note.body).value_or(QString());
    case IconRole:
      // A missing icon and an empty one both fall back to the document symbol.
      return note.icon && !note.icon->isEmpty() ? *note.icon : QStringLiteral("doc.text");
    case SelectedRole:
      return index.row() == selectedIndex_;
    default:
      return {};
  }
}

QHash<int, QByteArray> SplitNotePickerModel::roleNames() const {
  return {{NoteIDRole, "noteId"},
          {TitleRole, "title"},
          {PreviewRole, "preview"},
          {IconRole, "icon"},
          {SelectedRole, "selected"}};
}

// Loading and failure show only while the port itself has no notes; with notes in hand, a refresh
// or an error leaves the list in view. Loading is tested first, so a retry after a failure reads
// as loading. "empty" also covers a store whose notes were all filtered out.
QString SplitNotePickerModel::state() const {
  const bool noNotes = !notes_ || notes_->notes().empty();
  if (notes_ && notes_->isLoading() && noNotes) return QStringLiteral("loading");
  if (notes_ && notes_->lastError() && noNotes) return QStringLiteral("unavailable");
  return results_.empty() ? QStringLiteral("empty") : QStringLiteral("results");
}

EmptyListWords SplitNotePickerModel::stateWords() const {
  const QString current = state();
  if (current == QLatin1String("loading"))
    return {QStringLiteral("Loading notes"), QStringLiteral("Available documents will appear here."),
            QStringLiteral("arrow.clockwise")};
  // This state is reached only with a live port, so `notes_` can be dereferenced below.
  if (current == QLatin1String("unavailable"))
    return {EmptyListWords::unavailableTitle({QStringLiteral("Notes"), QStringLiteral("notes")}),
            QStringLiteral("Mivo couldn\u2019t refresh the note list. ") +
                notes_->lastError().value_or(QString()),
            QStringLiteral("exclamationmark.triangle"), true};
  if (!query_.isEmpty())
    return {QStringLiteral("No matching notes"), QStringLiteral("Try a different title, tag, or phrase."),
            QStringLiteral("magnifyingglass")};
  return {QStringLiteral("No other notes"), QStringLiteral("Create another note before opening a split."),
          QStringLiteral("doc.text")};
}

void SplitNotePickerModel::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  Q_EMIT queryChanged();
  recompute();
  // `recompute` merely keeps the old selection in range; a new filter starts again at its best
  // match.
  setSelectedIndex(0);
}

void SplitNotePickerModel::setExcludingNoteId(const QString& id) {
  // An empty id lifts the exclusion.
  excluding_ = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
  recompute();
}

void SplitNotePickerModel::reset() {
  setQuery(QString());
  // Needed on its own because `setQuery` returns early when the filter is already empty.
  setSelectedIndex(0);
}

void SplitNotePickerModel::recompute() {
  const size_t before = results_.size();
  beginResetModel();
  // The port is held weakly; once it is gone the list becomes empty.
  results_ = notes_ ? filteredPickerNotes(notes_->notes(), excluding_, query_) : std::vector<Note>{};
  endResetModel();
  if (results_.size() != before) {
    // With row 7 selected, a fall from 10 results to 4 moves the selection to row 3.
    setSelectedIndex(results_.empty() ? 0 : std::min(selectedIndex_, static_cast<int>(results_.size()) - 1));
  }
  // Sent even when the rows come out the same, because the state and its words also depend on the
  // port's loading flag and error.
  Q_EMIT resultsChanged();
}

void SplitNotePickerModel::setSelectedIndex(int index) {
  if (index == selectedIndex_) return;
  const int old = selectedIndex_;
  // Set before the signals, as views answer them by calling `data`, which compares rows with this
  // field.
  selectedIndex_ = index;
  for (const int row : {old, index}) {
    // After the list has shrunk the old row may no longer exist, so both rows are checked.
    if (row >= 0 && row < rowCount()) Q_EMIT dataChanged(this->index(row), this->index(row), {SelectedRole});
  }
  Q_EMIT selectionChanged();
}

void SplitNotePickerModel::moveSelection(int step) {
  // An empty list would give `std::clamp` an upper bound of -1, below its lower one.
  if (results_.empty()) {
    setSelectedIndex(0);
    return;
  }
  // The selection stops at either end and does not wrap.
  setSelectedIndex(std::clamp(selectedIndex_ + step, 0, static_cast<int>(results_.size()) - 1));
}

void SplitNotePickerModel::pickSelected() {
  // The selected index is 0 in an empty list too, so it must be checked against the size.
  if (selectedIndex_ >= 0 && selectedIndex_ < static_cast<int>(results_.size())) {
    Q_EMIT picked(results_[static_cast<size_t>(selectedIndex_)].id());
  }
}

void SplitNotePickerModel::pick(int index) {
  if (index < 0 || index >= static_cast<int>(results_.size())) return;
  setSelectedIndex(index);
  Q_EMIT picked(results_[static_cast<size_t>(index)].id());
}

}  // namespace mivo
