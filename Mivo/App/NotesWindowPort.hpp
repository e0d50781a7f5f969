// The window's notes port over the notes store: the store's notes themselves, loading and error
// state, reset and refresh, and today's note through the daily-note service. Main thread.
#pragma once

#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class NoteService;
class DailyNoteService;

class NotesWindowPort : public NotesPort {
  Q_OBJECT
 public:
  NotesWindowPort(NoteService& store, DailyNoteService& daily, QObject* parent = nullptr);

  const std::vector<Note>& notes() const override;
  bool isLoading() const override;
  std::optional<QString> lastError() const override;
  void resetUnlessOwnedBy(const std::optional<QString>& owner) override;
  void showCached() override;
  void refresh(bool force) override;
  QCoro::Task<std::optional<QString>> openOrCreateDailyNote(QDate date) override;

 private:
  NoteService& store_;
  DailyNoteService& daily_;
};

}  // namespace mivo
