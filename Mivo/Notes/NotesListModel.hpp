// NotesListModel: the rows of the notes page: the active notes, pinned first and newest first
// without a filter, else ranked against the filter text by the scoring table (title prefix 1000
// or substring 600, tag prefix 400 or substring 250, body 50, up to 30 for recency, 200 for a
// pin; kept when above 0). Lower-cased texts are prepared once per change of the store, so a
// keystroke only scans them. Also the page's state (loading, unavailable, empty, table), the
// body previews, and "New Note". Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <vector>

#include "Data/Note.hpp"

namespace mivo {

class NoteService;
class NewNoteRequests;

// The characters a text holds: ASCII ones exactly, any other as one mark. A text lacking a
// character of the query cannot hold it, so most fields are ruled out without a search.
struct TextChars {
  quint64 ascii[2] = {0, 0};
  bool other = false;
  static TextChars of(const QString& text);
  bool mayHold(const TextChars& needle) const {
    return (needle.ascii[0] & ~ascii[0]) == 0 && (needle.ascii[1] & ~ascii[1]) == 0 &&
           (other || !needle.other);
  }
};

// One note's texts as the filter compares them.
struct NoteFilterText {
  QString title;  // the title field, lower-cased
  QStringList tags;
  QString body;  // the raw body, lower-cased
  TextChars titleChars, bodyChars;
  std::vector<TextChars> tagChars;
  static NoteFilterText of(const Note& note);
};

class NotesListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from Notes")
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QString selectedNoteId READ selectedNoteId WRITE setSelectedNoteId NOTIFY selectedNoteIdChanged)
  Q_PROPERTY(int count READ count NOTIFY layoutRefreshed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY queryChanged)
  Q_PROPERTY(QString state READ state NOTIFY layoutRefreshed)
  // While "unavailable": why the notes' load failed.
  Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY layoutRefreshed)
  Q_PROPERTY(bool creating READ creating NOTIFY creatingChanged)

 public:
  enum Role {
    NoteIdRole = Qt::UserRole + 1,
    TitleRole,
    IconRole,
    PinnedRole,
    PreviewRole,
    TagsRole,
    LinksRole,
    UpdatedRole,
    SelectedRole,
    AccessibleValueRole
  };

  // `newNotes` makes the notes of "New Note" (shared with the window's command).
  NotesListModel(NoteService& notes, NewNoteRequests& newNotes, QObject* parent = nullptr);

  // The score of one note against a lower-cased, non-empty query at `now` (seconds since 1970).
  static int score(const Note& note, const NoteFilterText& text, const QString& loweredQuery, double now);
  // Indexes into `notes` of the rows shown, in display order.
  static std::vector<std::size_t> visibleNotes(const std::vector<Note>& notes,
                                               const std::vector<NoteFilterText>& texts, const QString& query,
                                               double now);
  // The first non-blank line of the plain body, trimmed, cut to 140 characters; none without one.
  static std::optional<QString> bodyPreview(const Note& note);
  // "now", "5 minutes ago", "yesterday", "3 weeks ago", ...
  static QString relativeDate(double date, double now);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString query() const { return query_; }
  void setQuery(const QString& query);
  QString selectedNoteId() const { return selected_; }
  void setSelectedNoteId(const QString& id);
  int count() const { return static_cast<int>(rows_.size()); }
  QString subtitle() const;
  QString state() const;
  QString loadFailure() const;
  bool creating() const;

  Q_INVOKABLE void createNote();
  Q_INVOKABLE void openTag(const QString& tag) { Q_EMIT tagOpened(tag); }
  Q_INVOKABLE void select(const QString& id) { Q_EMIT noteSelected(id); }

 Q_SIGNALS:
  void queryChanged();
  void selectedNoteIdChanged();
  void layoutRefreshed();
  void creatingChanged();
  void noteSelected(const QString& id);
  void tagOpened(const QString& tag);
  void createFailed(const QString& message);

 private:
  void prepare();
  void rebuild();

  NoteService& notes_;
  QString query_;
  QString selected_;
  NewNoteRequests& newNotes_;
  std::vector<NoteFilterText> texts_;
  std::vector<std::size_t> rows_;
};

}  // namespace mivo
