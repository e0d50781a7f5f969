// The window's notes port over the notes store: the window's view of every note (rebuilt when
// the store publishes), loading and error state, reset and refresh, and today's note through
// the daily-note service. Main thread.
#pragma once

#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class NoteService;
class DailyNoteService;

class NotesWindowPort : public NotesPort {
  Q_OBJECT
 public:
  NotesWindowPort(NoteService& store, DailyNoteService& daily, QObject* parent = nullptr);

  const std::vector<MainWindowNote>& notes() const override { return notes_; }
  bool isLoading() const override;
  std::optional<QString> lastError() const override;
  void reset() override;
  void refresh(bool force) override;
  QCoro::Task<std::optional<QString>> openOrCreateDailyNote(QDate date) override;

 private:
  void rebuild();

  NoteService& store_;
  DailyNoteService& daily_;
  std::vector<MainWindowNote> notes_;
};

}  // namespace mivo
