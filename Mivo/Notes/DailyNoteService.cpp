/*
 * Opens the note of a given day, creating it when there is none. openOrCreate looks for a listed
 * note whose property holds the day's key, and otherwise joins or starts a run for that key, so
 * that overlapping calls share one creation. The run creates the note, tags it with the property
 * that later lookups search for, and waits for it to be listed. running_ holds the runs by day
 * key, and untagged_ the notes whose tagging failed.
 */
#include "Notes/DailyNoteService.hpp"

#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QVariantList>
#include <algorithm>
#include <chrono>

#include "Data/AppLog.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Notes/NoteErrors.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

namespace {

const QString kDailyProperty = QStringLiteral("dailyNote");

// Brackets or "|" in a title would break the link that templateBody puts it into.
QString cleanedTitle(QString title) {
  title.remove(QLatin1String("[["));
  title.remove(QLatin1String("]]"));
  title.replace(QLatin1Char('|'), QChar(0x00B7));
  return title;
}

}  // namespace

DailyNoteService::DailyNoteService(NoteService& notes, QObject* parent) : QObject(parent), notes_(notes) {}

DailyNoteService::~DailyNoteService() { endWaitsOf(*this); }

// The key is stored in the note and compared as text, so it uses the C locale, whatever the user's
// settings, as in "2024-03-05". The day is the local one.
QString DailyNoteService::dayKey(const QDateTime& date) {
  return QLocale::c().toString(date.toLocalTime().date(), QStringLiteral("yyyy-MM-dd"));
}

// Takes the locale's long format without the weekday: "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy".
// The pattern also takes the commas and spaces next to the weekday, before or after it. The text
// varies with the locale, so notes are found by dayKey instead.
QString DailyNoteService::title(const QDateTime& date) {
  const QLocale locale;
  static const QRegularExpression weekday(QStringLiteral("dddd[,\\s]*|[,\\s]*dddd"));
  QString format = locale.dateFormat(QLocale::LongFormat);
  format.remove(weekday);
  return locale.toString(date.toLocalTime().date(), format.trimmed());
}

QString DailyNoteService::templateBody(const QDateTime& date, const BookmarkRows& bookmarks) {
  const QDate day = date.toLocalTime().date();
  // Points into `bookmarks`, which must stay unchanged until the lines are built.
  std::vector<const Bookmark*> ofDay;
  for (const Bookmark& save : bookmarks) {
    // createdAt is in seconds: 1.5 becomes 1500 milliseconds.
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(save.createdAt * 1000.0));
    if (created.toLocalTime().date() == day) ofDay.push_back(&save);
  }
  std::stable_sort(ofDay.begin(), ofDay.end(),
                   [](const Bookmark* a, const Bookmark* b) { return a->createdAt < b->createdAt; });
  QStringList lines{QStringLiteral("## Agenda"), QStringLiteral("- [ ] "), QString(),
                    QStringLiteral("## Linked saves")};
  for (const Bookmark* save : ofDay) {
    lines << QStringLiteral("- [[bookmark:") + save->id() + QLatin1Char('|') +
                 cleanedTitle(save->displayTitle()) + QStringLiteral("]]");
  }
  if (ofDay.empty()) lines << QStringLiteral("_Nothing saved today yet._");
  lines << QString() << QStringLiteral("## Tasks") << QStringLiteral("- [ ] ") << QString()
        << QStringLiteral("## What happened today?") << QString() << QString()
        << QStringLiteral("## All notes from this week") << QStringLiteral("{{query")
        << QStringLiteral("LIST FROM notes") << QStringLiteral("SORT updatedAt DESC")
        << QStringLiteral("LIMIT 10") << QStringLiteral("}}");
  return lines.join(QLatin1Char('\n'));
}

// Returns the first note in the service's order whose property equals the key; a note that merely
// has the same title does not count.
std::optional<Note> DailyNoteService::existingDailyNote(const QDateTime& date) const {
  const QString key = dayKey(date);
  for (const Note& note : notes_.notes()) {
    if (note.properties.isEmpty()) continue;
    const auto it = note.properties.constFind(kDailyProperty);
    if (it != note.properties.constEnd() && *it == key) return note;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<QString>> DailyNoteService::openOrCreate(QDateTime date) {
  if (const auto existing = existingDailyNote(date)) co_return existing->id();
  const QString key = dayKey(date);
  std::shared_ptr<Run> shared = running_.value(key);
  if (!shared) {
    shared = Run::start([this, date, key](const std::shared_ptr<Run>&) { return run(date, key); });
    // A run may finish inside start, having already removed its key. Inserting it afterwards would
    // leave a finished run in the map, and later calls would join it.
    if (!shared->isDone()) running_.insert(key, shared);
  }
  co_return co_await shared->wait(waitsOf(*this));
}

// Reports an ordinary failure as false, so that run can remember the note for another try, but
// passes ServiceClosed on, upon which run ends without touching its members.
QCoro::Task<bool> DailyNoteService::tag(const QString& id, const QString& key) {
  NotePatch change;
  change.tags = QStringList{QStringLiteral("daily")};
  change.properties = QMap<QString, QString>{{kDailyProperty, key}};
  change.icon = QStringLiteral("calendar");
  try {
    co_await notes_.patch(id, std::move(change));
    co_return true;
  } catch (const ServiceClosed&) {
    throw;
  } catch (const std::exception& error) {
    qCCritical(AppLog::dailyNote, "openOrCreate failed for %s: %s", qUtf8Printable(key),
               qUtf8Printable(describeNoteError(error)));
  }
  co_return false;
}

QCoro::Task<std::optional<QString>> DailyNoteService::run(QDateTime date, QString key) {
  // The service can be destroyed during a co_await, so after each one self is checked before
  // members are used again.
  const QPointer<QObject> self(this);
  std::optional<QString> id;
  // A note created for this day whose tagging failed is tagged again, not created anew.
  if (const auto pending = untagged_.find(key); pending != untagged_.end()) {
    // The remembered note may have been removed since; its entry is then dropped and a new note is
    // created below.
    if (notes_.note(*pending))
      id = *pending;
    else
      untagged_.erase(pending);
  }
  try {
    if (!id) {
      id = co_await notes_.create(title(date), templateBody(date, notes_.bookmarks()));
      if (!self) co_return std::nullopt;
    }
    if (!co_await tag(*id, key)) {
      if (self) {
        // With the id remembered and the key out of running_, the next openOrCreate starts a new
        // run that only repeats the tagging.
        untagged_.insert(key, *id);
        running_.remove(key);
      }
      co_return std::nullopt;
    }
  } catch (const ServiceClosed&) {
    co_return std::nullopt;
  } catch (const std::exception& error) {
    qCCritical(AppLog::dailyNote, "openOrCreate failed for %s: %s", qUtf8Printable(key),
               qUtf8Printable(describeNoteError(error)));
    if (self) running_.remove(key);
    co_return std::nullopt;
  }
  if (!self) co_return std::nullopt;
  untagged_.remove(key);
  // The key stays in running_ during this wait: existingDailyNote cannot find the note until it is
  // listed, and a call arriving now joins this run instead of creating a second note. Only `ended`
  // gives no id; other outcomes still return it.
  if (co_await notes_.untilListed(*id, std::chrono::milliseconds(1500)) == SignalWait::ended)
    co_return std::nullopt;  // the notes went: nothing is left to open it in
  // The note exists even if this service has gone, so its id is still returned.
  if (!self) co_return id;
  running_.remove(key);
  co_return id;
}

}  // namespace mivo
