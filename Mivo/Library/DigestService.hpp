// DigestService: the weekly digest. Once per launch (`checkAndSendDigest`), on a Monday, with
// the digest enabled and none posted yet that day, it counts the saves of the past seven days
// by category and posts one desktop notification. The launch step runs before the saves are
// loaded, so a due digest waits for the first finished load of the user's saves (`savesLoaded`)
// and counts the list then. "lastDigestDate" is written only
// after the notification service took the notification, so a Monday launch that posted
// nothing tries again at the next launch. Main thread.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

class NotificationCenter;
class UserDefaults;

class DigestService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* lastDigestKey = "lastDigestDate";
  static constexpr const char* digestEnabledKey = "digestNotificationsEnabled";
  static constexpr const char* requestIdentifier = "mivo-weekly-digest";
  static constexpr const char* title = "Mivo Weekly Digest";

  using Clock = std::function<QDateTime()>;
  using Saves = std::function<BookmarkRows()>;
  // Whether the list `saves` gives is loaded; empty means it always is.
  using Loaded = std::function<bool()>;

  // Stores true under "digestNotificationsEnabled" when the key holds nothing.
  DigestService(UserDefaults& defaults, NotificationCenter& center, Saves saves, Clock clock = {},
                Loaded loaded = {}, QObject* parent = nullptr);

  // Decides at once; when due, the digest is sent from the event loop after this returns.
  void checkAndSendDigest();
  bool digestSentToday() const;
  void sendDigest();
  // A load of the saves ended: a digest waiting for them is sent now.
  void savesLoaded();

  // "You saved N item(s) this week. Top: A (n), B (m), C (k)"; none when no save is in the window.
  static std::optional<QString> digestBody(const BookmarkRows& saves, const QDateTime& now);

 Q_SIGNALS:
  // The digest was posted, or the attempt ended without posting.
  void finished(bool posted);

 private:
  QDateTime now() const;

  UserDefaults& defaults_;
  NotificationCenter& center_;
  Saves saves_;
  Clock clock_;
  Loaded loaded_;
  bool waitingForSaves_ = false;
};

}  // namespace mivo
