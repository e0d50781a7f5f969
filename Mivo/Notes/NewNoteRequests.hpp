// NewNoteRequests: one new empty note per intended press of "New Note" (Ctrl+N, the File menu,
// the notes page's button). A press while a note is being made opens that note once it exists,
// and so does a press within `kRepeatWindowMs` of the previous press or of the end of the new
// note's opening (once the window's handling of `opened` has returned): two presses a moment
// apart are one intent, however long the window takes to show the note. The note opens
// (`opened`) once the store lists it, or after about 1 s. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace mivo {

class NoteService;

class NewNoteRequests : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRepeatWindowMs = 500;

  explicit NewNoteRequests(NoteService& store, QObject* parent = nullptr);

  void press();
  bool creating() const { return creating_; }

 Q_SIGNALS:
  void creatingChanged();
  // The note a press asks for: the new one, or the one made for the press before.
  void opened(const QString& id);
  void failed(const QString& message);

 private:
  QCoro::Task<void> create();
  bool repeatsLastPress() const;

  NoteService& store_;
  bool creating_ = false;
  QString made_;              // the note made for the last press that created one
  QElapsedTimer lastMoment_;  // the last press, or the end of the new note's opening when later
};

}  // namespace mivo
