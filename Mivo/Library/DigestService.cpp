/*
 * Decides whether a digest is due, words it from the recent saves and hands it to the notification
 * center. A due check queues sendDigest, which either parks itself until savesLoaded calls it
 * again or goes on through two callbacks, permission and then posting. Every attempt that gets
 * past the wait for the saves reports through finished, unless the service dies first.
 */
#include "Library/DigestService.hpp"

#include <QHash>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>

#include "Data/AppLog.hpp"
#include "Data/CountText.hpp"
#include "Library/LibraryOrderings.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/NotificationCenter.hpp"

namespace mivo {

DigestService::DigestService(UserDefaults& defaults, NotificationCenter& center, Saves saves, Clock clock,
                             Loaded loaded, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      center_(center),
      saves_(std::move(saves)),
      clock_(std::move(clock)),
      loaded_(std::move(loaded)) {
  const QString key = QString::fromLatin1(digestEnabledKey);
  // Only a missing value is filled in, so a stored "false" survives the next launch.
  if (!defaults_.string(key)) defaults_.setString(key, QStringLiteral("true"));
}

QDateTime DigestService::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

void DigestService::checkAndSendDigest() {
  const auto enabled = defaults_.string(QString::fromLatin1(digestEnabledKey));
  if (!enabled || (*enabled != u"true" && *enabled != u"1")) return;
  if (now().date().dayOfWeek() != Qt::Monday) return;
  if (digestSentToday()) return;
  QTimer::singleShot(0, this, &DigestService::sendDigest);
}

bool DigestService::digestSentToday() const {
  const auto stored = defaults_.string(QString::fromLatin1(lastDigestKey));
  if (!stored) return false;
  const QDateTime last = QDateTime::fromString(*stored, Qt::ISODateWithMs);
  if (!last.isValid()) return false;
  const QDateTime current = now();
  // The stored time is UTC, so it is moved to the current zone before the days are compared.
  // Sunday 23:30 UTC is Monday 01:30 at UTC+2 and counts as sent on Monday there.
  return last.toTimeZone(current.timeZone()).date() == current.date();
}

std::optional<QString> DigestService::digestBody(const BookmarkRows& saves, const QDateTime& now) {
  QDateTime start = now.addDays(-7);
  if (!start.isValid()) start = now;
  // createdAt is in seconds, hence the division. A save made exactly at the start of the window
  // still counts.
  const double startSeconds = static_cast<double>(start.toMSecsSinceEpoch()) / 1000.0;
  std::vector<NameCount> counts;
  // Maps each name to its place in counts. Saves in Recipes, no category, Recipes give Recipes 2
  // and Other 1, with a total of 3.
  QHash<QString, size_t> index;
  qint64 total = 0;
  for (const Bookmark& save : saves) {
    if (save.createdAt < startSeconds) continue;
    ++total;
    const QString name = save.category.value_or(QStringLiteral("Other"));
    auto found = index.constFind(name);
    if (found == index.constEnd()) {
      found = index.insert(name, counts.size());
      counts.push_back({name, 0});
    }
    ++counts[*found].second;
  }
  if (total == 0) return std::nullopt;
  sortNameCountsDescending(counts);
  QStringList top;
  for (size_t i = 0; i < counts.size() && i < 3; ++i)
    top.push_back(QStringLiteral("%1 (%2)").arg(counts[i].first, countText(counts[i].second)));
  return QStringLiteral("You saved %1 this week. Top: %2")
      .arg(countedText(total, QStringLiteral("item"), QStringLiteral("items")),
           top.join(QStringLiteral(", ")));
}

void DigestService::savesLoaded() {
  if (!waitingForSaves_ || (loaded_ && !loaded_())) return;
  // Cleared before sending, so later loads don't send the digest again. A load that ends with the
  // list still not loaded leaves the flag set.
  waitingForSaves_ = false;
  sendDigest();
}

void DigestService::sendDigest() {
  if (loaded_ && !loaded_()) {
    waitingForSaves_ = true;
    return;
  }
  const QDateTime startedAt = now();
  const std::optional<QString> body = digestBody(saves_(), startedAt);
  if (!body) {
    Q_EMIT finished(false);
    return;
  }
  // Both callbacks may run after the service is gone, so they hold a guarded pointer and test it
  // before any use.
  QPointer<DigestService> self(this);
  center_.requestAuthorization([self, body = *body](bool granted) {
    if (!self) return;
    if (!granted) {
      Q_EMIT self->finished(false);
      return;
    }
    const QVariantMap info{{QStringLiteral("identifier"), QString::fromLatin1(requestIdentifier)}};
    self->center_.postReporting(QString::fromLatin1(title), body, info, [self](std::optional<QString> error) {
      if (!self) return;
      if (error) {
        qCWarning(AppLog::notifications).noquote()
            << "Digest: failed to schedule notification \u2014" << *error;
        Q_EMIT self->finished(false);
        return;
      }
      self->defaults_.setString(QString::fromLatin1(lastDigestKey),
                                self->now().toUTC().toString(Qt::ISODateWithMs));
      Q_EMIT self->finished(true);
    });
  });
}

}  // namespace mivo
