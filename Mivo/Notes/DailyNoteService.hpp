// DailyNoteService: one note per calendar day, recognised by its property "dailyNote" holding
// the day key ("yyyy-MM-dd", system time zone). openOrCreate finds the day's note or creates it
// from the day template (the saves of that day as links), then tags it "daily", keys it and
// gives it the icon "calendar". Requests for one day share one run; a note whose tagging failed
// is tagged again by the next request for its day instead of a second note being created.
// Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "Data/SharedRun.hpp"

namespace mivo {

class NoteService;

class DailyNoteService : public QObject {
  Q_OBJECT
 public:
  explicit DailyNoteService(NoteService& notes, QObject* parent = nullptr);
  // An open waiting for the day's run ends here with ServiceClosed.
  ~DailyNoteService() override;

  // The id of the day's note, or none when creating or tagging it failed.
  QCoro::Task<std::optional<QString>> openOrCreate(QDateTime date);
  std::optional<Note> existingDailyNote(const QDateTime& date) const;

  static QString dayKey(const QDateTime& date);
  // The date in the locale's long style, without the weekday or a time.
  static QString title(const QDateTime& date);
  static QString templateBody(const QDateTime& date, const BookmarkRows& bookmarks);

 private:
  using Run = SharedRun<std::optional<QString>>;
  QCoro::Task<std::optional<QString>> run(QDateTime date, QString key);
  QCoro::Task<bool> tag(const QString& id, const QString& key);

  NoteService& notes_;
  QHash<QString, std::shared_ptr<Run>> running_;
  QHash<QString, QString> untagged_;  // day key -> id of the created note still to be tagged
};

}  // namespace mivo
