/*
 * Turns the store's notes into table rows, filtered and ranked by the query. A change of the notes
 * runs prepare(), which lower-cases their texts while a query is set, then rebuild(), which asks
 * visibleNotes() for the rows. Rows are indexes into the store's vector and the prepared texts run
 * parallel to it, so both are out of date once the notes change. data() reads the note behind a
 * row afresh on each call.
 */
#include "Notes/NotesListModel.hpp"

#include "Data/CountText.hpp"
#include "Data/UserCharacters.hpp"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "Data/WikiLinks.hpp"
#include "Notes/NewNoteRequests.hpp"
#include "Notes/NoteLoadFailure.hpp"
#include "Notes/NoteRows.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

// data() hands every role to noterows::sharedData first, which goes by the shared numbers; if
// these drifted apart, a view would get the wrong field.
static_assert(NotesListModel::NoteIdRole == noterows::kNoteIdRole &&
              NotesListModel::TitleRole == noterows::kTitleRole &&
              NotesListModel::IconRole == noterows::kIconRole);

namespace {

// The indexes of `scored` (score, index; scores 1..top), highest score first, ties in their order.
std::vector<std::size_t> byScoreDescending(const std::vector<std::pair<int, std::size_t>>& scored, int top) {
  std::vector<std::size_t> out(scored.size());
  // A query that matches most notes leaves few distinct scores: a counting sort keeps their order
  // in one pass, where a comparison sort would cost n log n.
  constexpr int kCountedScores = 4096;
  // Text matches and a pin give at most 1650 points and a past date at most 30, so a top above
  // 4096 takes a note dated thousands of days ahead. The table of counts would then grow with the
  // score, up to about a million slots.
  if (top > kCountedScores) {
    auto sorted = scored;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::transform(sorted.begin(), sorted.end(), out.begin(), [](const auto& p) { return p.second; });
    return out;
  }
  // Each score's count goes one slot past its own, so the running sums give the place where that
  // score begins. Scores 3, 5, 3 with top 5 give the sums 0, 1, 1, 3, ...: the 5 starts at place
  // 0, the 3s at place 1.
  std::vector<std::size_t> start(std::size_t(top) + 2, 0);
  for (const auto& p : scored) ++start[std::size_t(top - p.first) + 1];
  for (std::size_t s = 1; s < start.size(); ++s) start[s] += start[s - 1];
  // Taking the place and moving it on by one puts equal scores behind each other in the order they
  // came.
  for (const auto& [s, i] : scored) out[start[std::size_t(top - s)]++] = i;
  return out;
}

}  // namespace

TextChars TextChars::of(const QString& text) {
  TextChars chars;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Two words of 64 bits hold the 128 ASCII characters: 'a' (97) is bit 33 of word 1.
    if (u < 128)
      chars.ascii[u >> 6] |= quint64(1) << (u & 63);
    else
      chars.other = true;
  }
  return chars;
}

NoteFilterText NoteFilterText::of(const Note& note) {
  // Both texts and query are compared in lower case, so the character marks are taken from the
  // lowered texts, not the note's own. tagChars[i] belongs to tags[i].
  NoteFilterText text{note.title.toLower(), {}, note.body.toLower(), {}, {}, {}};
  text.titleChars = TextChars::of(text.title);
  text.bodyChars = TextChars::of(text.body);
  text.tags.reserve(note.tags.size());
  text.tagChars.reserve(std::size_t(note.tags.size()));
  for (const QString& tag : note.tags) {
    text.tags << tag.toLower();
    text.tagChars.push_back(TextChars::of(text.tags.back()));
  }
  return text;
}

NotesListModel::NotesListModel(NoteService& notes, NewNoteRequests& newNotes, QObject* parent)
    : QAbstractListModel(parent), notes_(notes), newNotes_(newNotes) {
  connect(&newNotes_, &NewNoteRequests::creatingChanged, this, &NotesListModel::creatingChanged);
  connect(&newNotes_, &NewNoteRequests::failed, this, &NotesListModel::createFailed);
  // prepare() has to come first: rebuild() looks texts up by the note's index in the new list.
  connect(&notes_, &NoteService::notesChanged, this, [this] {
    prepare();
    rebuild();
  });
  // Loading and errors change what state() answers but not the rows, so bindings are told without
  // resetting the model.
  connect(&notes_, &NoteService::isLoadingChanged, this, &NotesListModel::layoutRefreshed);
  connect(&notes_, &NoteService::lastErrorChanged, this, &NotesListModel::layoutRefreshed);
  prepare();
  rebuild();
}

namespace {

// Where a lower-cased query occurs in a lower-cased text.
enum class Found { no, prefix, inside };

// Holds the query by reference, so the string must outlive it. `text` stays declared first, since
// the other two members are initialised from it.
struct Query {
  const QString& text;
  TextChars chars = TextChars::of(text);
  // One ASCII character: the text's characters answer "inside" exactly.
  bool oneAscii = text.size() == 1 && text.front().unicode() < 128;

  Found in(const QString& field, const TextChars& fieldChars) const {
    // Also rules out an empty field, as a non-empty query always has a mark it lacks; front()
    // below relies on that.
    if (!fieldChars.mayHold(chars)) return Found::no;
    if (oneAscii) return field.front() == text.front() ? Found::prefix : Found::inside;
    if (field.startsWith(text)) return Found::prefix;
    // A match at 0 was answered above, so the search starts at 1; no match gives -1. The search is
    // still needed, as the marks say nothing of order and hold different non-ASCII characters as
    // one.
    return field.indexOf(text, 1) > 0 ? Found::inside : Found::no;
  }
};

// For "plan", a pinned note titled "Planning", tagged "plan", with the word in its body and
// updated 3.5 days ago scores 1000 + 400 + 50 + 27 + 200 = 1677.
int scoreOf(const Note& note, const NoteFilterText& text, const Query& q, double now) {
  int points = 0;
  if (const Found title = q.in(text.title, text.titleChars); title == Found::prefix)
    points += 1000;
  else if (title == Found::inside)
    points += 600;
  Found tags = Found::no;
  // Tags count once however many match. The loop ends at the first prefix match, so a later match
  // inside a tag cannot lower it.
  for (qsizetype t = 0; t < text.tags.size() && tags != Found::prefix; ++t) {
    if (const Found found = q.in(text.tags[t], text.tagChars[std::size_t(t)]); found != Found::no)
      tags = found;
  }
  if (tags == Found::prefix)
    points += 400;
  else if (tags == Found::inside)
    points += 250;
  if (q.in(text.body, text.bodyChars) != Found::no) points += 50;
  // Whole days, cut towards zero: 29.9 days leave 1 point, 30 days none. These points and those of
  // a pin need no text match, so a pinned or recently updated note passes any query.
  const double days = std::trunc((now - note.updatedAt) / 86400.0);
  const double recency = 30 - days;
  // A date far ahead makes the days hugely negative; the cap keeps the conversion to int within
  // range.
  if (recency > 0) points += static_cast<int>(std::min(recency, 1e6));
  if (note.pinned) points += 200;
  return points;
}

}  // namespace

int NotesListModel::score(const Note& note, const NoteFilterText& text, const QString& q, double now) {
  return scoreOf(note, text, Query{q}, now);
}

// `texts` must match `notes` index for index when there is a query; without one it is not read and
// may be empty.
std::vector<std::size_t> NotesListModel::visibleNotes(const std::vector<Note>& notes,
                                                      const std::vector<NoteFilterText>& texts,
                                                      const QString& query, double now) {
  std::vector<std::size_t> kept;
  kept.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (!notes[i].archivedAt) kept.push_back(i);
  }
  if (query.isEmpty()) {
    // Stable, so notes with the same pin and time keep the store's order.
    std::stable_sort(kept.begin(), kept.end(), [&notes](std::size_t a, std::size_t b) {
      if (notes[a].pinned != notes[b].pinned) return notes[a].pinned;
      return notes[a].updatedAt > notes[b].updatedAt;
    });
    return kept;
  }
  // Needs a name of its own: Query keeps a reference, which a temporary would leave dangling.
  const QString lowered = query.toLower();
  const Query q{lowered};
  std::vector<std::pair<int, std::size_t>> scored;
  scored.reserve(kept.size());
  int top = 0;
  for (std::size_t i : kept) {
    const int s = scoreOf(notes[i], texts[i], q, now);
    if (s > 0) scored.emplace_back(s, i);
    top = std::max(top, s);
  }
  return byScoreDescending(scored, top);
}

std::optional<QString> NotesListModel::bodyPreview(const Note& note) {
  // A line that is not empty may still be all spaces; such lines trim to nothing and the next one
  // is tried.
  for (const QString& line : nonEmptyLines(plainTextOfWikiLinks(note.body))) {
    qsizetype begin = 0, end = line.size();
    while (begin < end && line.at(begin).isSpace()) ++begin;
    while (end > begin && line.at(end - 1).isSpace()) --end;
    if (end > begin) return firstUserCharacters(line.mid(begin, end - begin), 140);
  }
  return std::nullopt;
}

// Counts whole units of the largest that fits, so no branch reaches `phrase` with 0: 90 seconds
// are "1 minute ago", 10 days "last week", 364 days "12 months ago". Less than a minute either way
// is "now".
QString NotesListModel::relativeDate(double date, double now) {
  const double seconds = now - date;
  const bool future = seconds < 0;
  const double span = std::abs(seconds);
  const auto phrase = [future](qint64 n, const char* unit, const char* last, const char* next) {
    if (n == 1) return QString::fromLatin1(future ? next : last);
    const QString units = QString::number(n) + QLatin1Char(' ') + QLatin1String(unit) + QLatin1Char('s');
    return future ? QStringLiteral("in ") + units : units + QStringLiteral(" ago");
  };
  if (span < 60) return QStringLiteral("now");
  if (span < 3600) {
    const auto n = static_cast<qint64>(span / 60);
    return phrase(n, "minute", "1 minute ago", "in 1 minute");
  }
  if (span < 86400) {
    const auto n = static_cast<qint64>(span / 3600);
    return phrase(n, "hour", "1 hour ago", "in 1 hour");
  }
  if (span < 7 * 86400) return phrase(static_cast<qint64>(span / 86400), "day", "yesterday", "tomorrow");
  if (span < 30 * 86400)
    return phrase(static_cast<qint64>(span / (7 * 86400)), "week", "last week", "next week");
  if (span < 365 * 86400)
    return phrase(static_cast<qint64>(span / (30 * 86400)), "month", "last month", "next month");
  return phrase(static_cast<qint64>(span / (365 * 86400)), "year", "last year", "next year");
}

// The lower-cased texts cost as much as the notes' own: they are held only while a query filters.
void NotesListModel::prepare() {
  texts_ = {};
  // Leaving the texts empty here matches visibleNotes(), which reads them for a non-empty query
  // alone.
  if (query_.isEmpty()) return;
  texts_.reserve(notes_.notes().size());
  for (const Note& note : notes_.notes()) texts_.push_back(NoteFilterText::of(note));
}

void NotesListModel::rebuild() {
  beginResetModel();
  rows_ = visibleNotes(notes_.notes(), texts_, query_, notes_.now());
  endResetModel();
  // Sent after the reset, so bindings to count and state read the new rows.
  Q_EMIT layoutRefreshed();
}

int NotesListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant NotesListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Note& note = notes_.notes().at(rows_[static_cast<std::size_t>(index.row())]);
  if (auto shared = noterows::sharedData(note, role)) return *shared;
  switch (role) {
    case PinnedRole:
      return note.pinned;
    case PreviewRole:
      return bodyPreview(note).value_or(QString());
    case TagsRole:
      return QStringList(note.tags.mid(0, 2));
    case LinksRole:
      return note.outgoingLinks.empty() ? QStringLiteral("\u2014")
                                        : countText(static_cast<qint64>(note.outgoingLinks.size()));
    case UpdatedRole:
      // Worked out when the view asks; nothing in this model asks again as time passes.
      return relativeDate(note.updatedAt, notes_.now());
    case SelectedRole:
      // An empty selection marks no row, whatever the note's id.
      return !selected_.isEmpty() && selected_ == note.id();
    // Reads like "Pinned, Buy milk, yesterday"; a missing pin or preview is left out together with
    // its comma.
    case AccessibleValueRole: {
      QStringList parts;
      if (note.pinned) parts << QStringLiteral("Pinned");
      if (const auto preview = bodyPreview(note)) parts << *preview;
      parts << relativeDate(note.updatedAt, notes_.now());
      return parts.join(QStringLiteral(", "));
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> NotesListModel::roleNames() const {
  return {{NoteIdRole, "noteId"},     {TitleRole, "title"},
          {IconRole, "icon"},         {PinnedRole, "pinned"},
          {PreviewRole, "preview"},   {TagsRole, "tags"},
          {LinksRole, "links"},       {UpdatedRole, "updated"},
          {SelectedRole, "selected"}, {AccessibleValueRole, "accessibleValue"}};
}

void NotesListModel::setQuery(const QString& query) {
  if (query == query_) return;
  const bool wasFiltering = !query_.isEmpty();
  query_ = query;
  // The texts don't depend on what the query says, so "a" to "ab" reuses them. They are made or
  // dropped when filtering starts or ends, and before rebuild(), which would otherwise index an
  // empty vector.
  if (wasFiltering != !query_.isEmpty()) prepare();
  Q_EMIT queryChanged();
  rebuild();
}

void NotesListModel::setSelectedNoteId(const QString& id) {
  if (id == selected_) return;
  selected_ = id;
  Q_EMIT selectedNoteIdChanged();
  // The old and the new row both change, so the role is announced for the whole range instead of
  // looking the two up. Without rows there is no valid last index.
  if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {SelectedRole});
}

QString NotesListModel::subtitle() const {
  return query_.isEmpty() ? QStringLiteral("Documents, references, and daily notes")
                          : QStringLiteral("Filtered notes");
}

QString NotesListModel::loadFailure() const { return notesLoadFailure(notes_); }

// The order matters: a reload over notes already held does not count as loading, and a failure is
// told before "empty" so that it does not pass for having no notes. "empty" also covers a filter
// that matches nothing and notes that are all archived.
QString NotesListModel::state() const {
  const bool none = notes_.notes().empty();
  if (notes_.isLoading() && none) return QStringLiteral("loading");
  if (!loadFailure().isEmpty()) return QStringLiteral("unavailable");
  if (rows_.empty()) return QStringLiteral("empty");
  return QStringLiteral("table");
}

bool NotesListModel::creating() const { return newNotes_.creating(); }

void NotesListModel::createNote() { newNotes_.press(); }

}  // namespace mivo
