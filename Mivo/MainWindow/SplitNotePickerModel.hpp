// SplitNotePickerModel: the note picker of a new side pane. Offers the unarchived notes except
// the one on screen, newest first, or scored by a filter (title start 1000, title 600, a tag 250,
// body 50; at most 50), keeps a keyboard selection within the results and reports the picked
// note. Reads the notes port afresh on every change. The state row's words come from here: a
// failed load of an empty store says why, the plain words only a list that has nothing to offer.
// Main thread.
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <optional>
#include <vector>

#include "Data/EmptyListWords.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

// The first non-empty line of the body's plain text, trimmed of spaces and tabs, at most 120
// characters; none when there is no such line.
std::optional<QString> notePreviewText(const QString& body);
// Stable, newest `updatedAt` first.
void sortNotesNewestFirst(std::vector<Note>& notes);
std::vector<Note> filteredPickerNotes(const std::vector<Note>& notes,
                                      const std::optional<QString>& excludingNoteId, const QString& query);

class SplitNotePickerModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
  Q_PROPERTY(QString state READ state NOTIFY resultsChanged)
  Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
  // The state row's words and symbol while the state is not "results".
  Q_PROPERTY(QString stateTitle READ stateTitle NOTIFY resultsChanged)
  Q_PROPERTY(QString stateMessage READ stateMessage NOTIFY resultsChanged)
  Q_PROPERTY(QString stateSymbol READ stateSymbol NOTIFY resultsChanged)
  Q_PROPERTY(QString excludingNoteId READ excludingNoteId WRITE setExcludingNoteId NOTIFY resultsChanged)

 public:
  enum Role { NoteIDRole = Qt::UserRole + 1, TitleRole, PreviewRole, IconRole, SelectedRole };
  explicit SplitNotePickerModel(NotesPort& notes, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString query() const { return query_; }
  void setQuery(const QString& query);
  int selectedIndex() const { return selectedIndex_; }
  // "loading", "unavailable", "results" or "empty".
  QString state() const;
  int resultCount() const { return static_cast<int>(results_.size()); }
  EmptyListWords stateWords() const;
  QString stateTitle() const { return stateWords().title; }
  QString stateMessage() const { return stateWords().message; }
  QString stateSymbol() const { return stateWords().symbol; }
  QString excludingNoteId() const { return excluding_.value_or(QString()); }
  void setExcludingNoteId(const QString& id);

  // A fresh presentation: empty filter, first row selected.
  Q_INVOKABLE void reset();
  Q_INVOKABLE void moveSelection(int step);
  Q_INVOKABLE void pickSelected();
  Q_INVOKABLE void pick(int index);

 Q_SIGNALS:
  void queryChanged();
  void selectionChanged();
  void resultsChanged();
  void picked(const QString& noteId);

 private:
  void recompute();
  void setSelectedIndex(int index);

  QPointer<NotesPort> notes_;
  std::optional<QString> excluding_;
  QString query_;
  int selectedIndex_ = 0;
  std::vector<Note> results_;
};

}  // namespace mivo
