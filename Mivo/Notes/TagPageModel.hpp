// TagPageModel: the page of one tag: the notes that carry it (archived ones left out, newest
// first) and the saves that carry it (in the library's order), a tag matching when it equals the
// page's tag case-insensitively; recomputed whenever the notes or the saves change. With neither,
// why: the notes' or the saves' failed load, or that nothing carries the tag. Its
// "Generate MOC" asks the map-of-content port for a note of them and opens it. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/EmptyListWords.hpp"
#include "Data/Note.hpp"

namespace mivo {

class NoteService;
class MapOfContentPort;

class TagPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from Notes.tagPage")
  Q_PROPERTY(QString tag READ tag WRITE setTag NOTIFY contentChanged)
  // Per note {id, title, icon, snippet, updatedAt (seconds since 1970)}.
  Q_PROPERTY(QVariantList notes READ notes NOTIFY contentChanged)
  // Per save {id, title, source, icon}.
  Q_PROPERTY(QVariantList saves READ saves NOTIFY contentChanged)
  Q_PROPERTY(int total READ total NOTIFY contentChanged)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY contentChanged)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY contentChanged)
  Q_PROPERTY(bool emptyIsFailure READ emptyIsFailure NOTIFY contentChanged)
  Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY contentChanged)
  Q_PROPERTY(bool generating READ generating NOTIFY generationChanged)
  Q_PROPERTY(QString mocError READ mocError NOTIFY generationChanged)

 public:
  static constexpr int kSnippetLength = 140;

  TagPageModel(NoteService& notes, std::function<BookmarkRows()> saves, QObject* parent = nullptr);

  QString tag() const { return tag_; }
  void setTag(const QString& tag);
  QVariantList notes() const;
  QVariantList saves() const;
  int total() const { return static_cast<int>(notes_.size() + saves_.size()); }
  EmptyListWords emptyWords() const;
  QString emptyTitle() const { return emptyWords().title; }
  QString emptyMessage() const { return emptyWords().message; }
  QString emptySymbol() const { return emptyWords().symbol; }
  bool emptyIsFailure() const { return emptyWords().failed; }
  // Why the saves' last load failed (empty when it did not); rebuild() when it changes.
  void setSavesFailure(std::function<QString()> failure) { savesFailure_ = std::move(failure); }
  bool canGenerate() const { return port_ && total() > 0 && !generating_; }
  bool generating() const { return generating_; }
  QString mocError() const { return error_.value_or(QString()); }
  void setMapOfContent(MapOfContentPort* port);

  // The first non-blank line of the body as plain text, cut to 140 characters; empty for none.
  static QString snippet(const QString& body);

  Q_INVOKABLE void generate();
  Q_INVOKABLE void dismissError();

 public Q_SLOTS:
  void rebuild();

 Q_SIGNALS:
  void contentChanged();
  void generationChanged();
  void openNote(const QString& id);

 private:
  NoteService& store_;
  std::function<BookmarkRows()> allSaves_;
  std::function<QString()> savesFailure_;
  MapOfContentPort* port_ = nullptr;
  QString tag_;
  std::vector<Note> notes_;
  std::vector<Bookmark> saves_;
  bool generating_ = false;
  std::optional<QString> error_;
};

}  // namespace mivo
