/*
 * Builds the picker's rows by filtering the service's notes and bookmarks in memory, and serves
 * them to QML through the list model roles. A change of service, library, query or scope ends in
 * rebuild(), which resets the whole model and then fits the highlight to the new row count. Query
 * and scope setters move the highlight to 0 before they rebuild, while a library change keeps its
 * index where it can. Both ways of picking pass through pickSelected(), whose didPick_ flag blocks
 * a second pick until restart().
 */
#include "Canvas/CanvasPickerModel.hpp"

#include <algorithm>

#include "Bookmarks/BookmarkList.hpp"
#include "Notes/NoteLoadFailure.hpp"

namespace mivo {

namespace {

// Spaces and tabs only; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
  // The range [first, last) shrinks from both ends: for a space, a tab, "ab" and a space it goes
  // from [0, 5) to [2, 4). A text of blanks alone ends with first == last and gives an empty
  // string.
  qsizetype first = 0, last = text.size();
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (first < last && blank(text[first])) ++first;
  while (last > first && blank(text[last - 1])) --last;
  return text.mid(first, last - first);
}

// The order must match the Scope enum, since scope() and setScope() turn the index into the enum
// value and back by a cast.
const std::array<const char*, 3> kScopes{"All", "Notes", "Bookmarks"};

}  // namespace

CanvasPickerModel::CanvasPickerModel(QObject* parent) : QAbstractListModel(parent) {}

// Uses no member state, so it can be called without a model. The row limit is shared by both
// lists: with scope "all" and kRowLimit matching notes, no bookmark is reached.
std::vector<CanvasPickerRow> CanvasPickerModel::rows(const std::vector<Note>& notes,
                                                     const BookmarkRows& bookmarks, Scope scope,
                                                     const QString& query) {
  const QString needle = trimSpacesAndTabs(query).toLower();
  std::vector<CanvasPickerRow> out;
  const auto full = [&out] { return out.size() >= static_cast<std::size_t>(kRowLimit); };
  if (scope != Scope::bookmarks) {
    for (const Note& note : notes) {
      if (full()) break;
      if (note.archivedAt) continue;
      const QString title = note.displayTitle();
      // An empty needle skips the text tests, so a query of blanks alone lists the scope's rows as
      // an empty query does.
      if (!needle.isEmpty() && !title.toLower().contains(needle) && !note.body.toLower().contains(needle))
        continue;
      const QString id = note.id();
      out.push_back({QStringLiteral("note:") + id, title, note.tagSummary(),
                     note.icon.value_or(QStringLiteral("doc.text")), CanvasNode::Kind::note, id});
    }
  }
  if (scope != Scope::notes) {
    for (const Bookmark& bookmark : bookmarks) {
      if (full()) break;
      if (!needle.isEmpty()) {
        const bool inTitle = bookmark.title && bookmark.title->toLower().contains(needle);
        const bool inSummary = bookmark.summary && bookmark.summary->toLower().contains(needle);
        if (!inTitle && !inSummary) continue;
      }
      const QString id = bookmark.id();
      out.push_back(
          {QStringLiteral("bookmark:") + id, bookmark.displayTitle(),
           bookmark.category ? bookmark.category.optional() : std::optional<QString>(bookmark.sourceName()),
           bookmark.typeIconName(), CanvasNode::Kind::bookmark, id});
    }
  }
  return out;
}

void CanvasPickerModel::setService(CanvasService* service) {
  if (service_ == service) return;
  // Without this the former service's libraryChanged would still rebuild a model that now reads
  // from another one.
  if (service_) disconnect(service_, nullptr, this, nullptr);
  service_ = service;
  if (service_) connect(service_, &CanvasService::libraryChanged, this, &CanvasPickerModel::rebuild);
  Q_EMIT serviceChanged();
  rebuild();
}

void CanvasPickerModel::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  Q_EMIT queryChanged();
  setSelected(0);
  rebuild();
}

QString CanvasPickerModel::scope() const {
  return QString::fromLatin1(kScopes[static_cast<std::size_t>(scope_)]);
}

// A name outside kScopes matches nothing and leaves scope, rows and highlight as they are, with no
// signal.
void CanvasPickerModel::setScope(const QString& scope) {
  for (std::size_t i = 0; i < kScopes.size(); ++i) {
    if (scope != QLatin1String(kScopes[i])) continue;
    if (scope_ == static_cast<Scope>(i)) return;
    scope_ = static_cast<Scope>(i);
    Q_EMIT scopeChanged();
    setSelected(0);
    rebuild();
    return;
  }
}

void CanvasPickerModel::rebuild() {
  beginResetModel();
  rows_ = service_ ? rows(service_->notes(), service_->bookmarks(), scope_, query_)
                   : std::vector<CanvasPickerRow>{};
  endResetModel();
  const int n = count();
  // A shorter list pulls the highlight back to its last row: index 7 with 3 rows left becomes 2.
  // An empty list gives 0, which pickSelected() then rejects against count().
  setSelected(n == 0 ? 0 : std::min(selected_, n - 1));
  Q_EMIT rowsRefreshed();
}

QString CanvasPickerModel::emptyState() const {
  if (!rows_.empty()) return {};
  // The order decides the answer: a running load hides both other reasons, and a query without
  // matches is reported as such even when a load has failed.
  if (isLoading()) return QStringLiteral("loading");
  if (!query_.isEmpty()) return QStringLiteral("noMatch");
  return emptyWords().failed ? QStringLiteral("unavailable") : QStringLiteral("nothing");
}

EmptyListWords CanvasPickerModel::emptyWords() const {
  EmptyListWords plain{QStringLiteral("Nothing in this scope"),
                       QStringLiteral("Choose another scope or add content first."), QStringLiteral("tray")};
  if (!service_) return plain;
  // Under "All" a notes failure takes precedence, and the bookmarks' failure is told only when the
  // notes have none. Under "Notes" the latter is replaced by an empty string.
  if (scope_ != Scope::bookmarks)
    if (const QString notes = service_->notesFailure(); !notes.isEmpty())
      return EmptyListWords::of(notes, notesNoun(), plain);
  return EmptyListWords::of(scope_ != Scope::notes ? service_->savesFailure() : QString(),
                            BookmarkList::noun(), plain);
}

void CanvasPickerModel::setSelected(int index) {
  if (selected_ == index) return;
  selected_ = index;
  Q_EMIT selectedIndexChanged();
}

void CanvasPickerModel::restart() {
  didPick_ = false;
  setQuery(QString());
  setScope(QStringLiteral("All"));
  setSelected(0);
}

void CanvasPickerModel::moveDown() {
  const int n = count();
  // std::clamp needs its low bound not above its high one, so an empty list is handled apart. At
  // the last row the highlight stays put instead of wrapping.
  setSelected(n == 0 ? 0 : std::clamp(selected_ + 1, 0, n - 1));
}

void CanvasPickerModel::moveUp() {
  const int n = count();
  setSelected(n == 0 ? 0 : std::clamp(selected_ - 1, 0, n - 1));
}

bool CanvasPickerModel::pickSelected() {
  if (selected_ < 0 || selected_ >= count() || didPick_) return false;
  // Set before the signal, so a slot that calls back into a pick gets false instead of a second
  // emission.
  didPick_ = true;
  const CanvasPickerRow& row = rows_[static_cast<std::size_t>(selected_)];
  Q_EMIT picked(row.refId, rawValue(row.kind));
  return true;
}

bool CanvasPickerModel::pick(int index) {
  if (index < 0 || index >= count()) return false;
  // The highlight moves even when the pick itself is then refused because one was already made.
  setSelected(index);
  return pickSelected();
}

// A flat list has no children, so a valid parent must report 0 rows.
int CanvasPickerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CanvasPickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const CanvasPickerRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case RowIdRole:
      return row.id;
    case Qt::DisplayRole:
    case TitleRole:
      return row.title;
    case SubtitleRole:
      return row.subtitle.value_or(QString());
    case IconRole:
      return row.icon;
    case KindRole:
      return rawValue(row.kind);
    case KindLabelRole:
      return row.kind == CanvasNode::Kind::note ? QStringLiteral("Note") : QStringLiteral("Bookmark");
    case RefIdRole:
      return row.refId;
    default:
      return {};
  }
}

QHash<int, QByteArray> CanvasPickerModel::roleNames() const {
  return {{RowIdRole, "rowId"}, {TitleRole, "title"},         {SubtitleRole, "subtitle"}, {IconRole, "icon"},
          {KindRole, "kind"},   {KindLabelRole, "kindLabel"}, {RefIdRole, "refId"}};
}

}  // namespace mivo
