/*
 * Sits between the notification centre, the backend and the application's commands. Permission
 * answers come back through callbacks, update `status_` and may start a report to the backend;
 * clicks are routed by their type. Work that reaches other parts of the application is put off to
 * a later turn of the event loop.
 */
#include "Shell/NotificationManager.hpp"

#include <QPointer>
#include <QTimer>
#include <QUuid>

#include "Data/AppLog.hpp"
#include "Shell/AccountAPI.hpp"
#include "Shell/AppCommands.hpp"

namespace mivo {

NotificationManager::NotificationManager(NotificationCenter& center, AccountAPI& api, AppCommands& commands,
                                         std::function<bool()> canSyncPermission, QObject* parent)
    : QObject(parent),
      center_(center),
      api_(api),
      commands_(commands),
      canSyncPermission_(std::move(canSyncPermission)) {
  connect(&center_, &NotificationCenter::notificationClicked, this,
          &NotificationManager::handleNotificationTap);
  refreshPermission();
}

void NotificationManager::requestPermission(std::function<void(bool)> completion) {
  // The answer may arrive after this object is destroyed; then nothing happens and `completion` is
  // not called.
  QPointer<NotificationManager> self(this);
  center_.requestAuthorization([self, completion = std::move(completion)](bool granted) {
    if (!self) return;
    self->refreshPermission();
    // An empty `canSyncPermission_` means no report. The report is started but not awaited, so
    // `completion` does not depend on the backend.
    if (granted && self->canSyncPermission_ && self->canSyncPermission_()) {
      auto task = self->syncPermission();
      Q_UNUSED(task)
    }
    if (completion) completion(granted);
  });
}

void NotificationManager::refreshPermission() {
  QPointer<NotificationManager> self(this);
  center_.authorizationStatus([self](NotificationAuthorization status) {
    QTimer::singleShot(0, self, [self, status] {
      // Compared on the deferred turn, not when the answer arrives: two overlapping refreshes with
      // the same new status emit one change.
      if (!self || self->status_ == status) return;
      self->status_ = status;
      Q_EMIT self->permissionStatusChanged();
    });
  });
}

QCoro::Task<void> NotificationManager::syncPermission() {
  // A fresh key for every call, as an upper-case UUID without braces.
  const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  // `requestPermission` discards the task, so a failure has to end here.
  try {
    co_await api_.post(QStringLiteral("users/me/notification-permission"), {}, key);
  } catch (const std::exception&) {
    // Best effort: the next granted request tells the backend again.
  }
}

void NotificationManager::handleNotificationTap(const QVariantMap& userInfo) {
  qCInfo(AppLog::notifications) << "Notification tapped";
  const QVariant type = userInfo.value(QStringLiteral("type"));
  if (type.typeId() != QMetaType::QString) {
    qCCritical(AppLog::notifications) << "No notification type found in userInfo";
    return;
  }
  const QString text = type.toString();
  const QVariant bookmark = userInfo.value(QStringLiteral("bookmarkId"));
  // Posts nothing unless `bookmarkId` is text. The id is copied into the timer's lambda because
  // `bookmark` is a local that is gone when it fires, and `commands_` as context cancels the call
  // if it is destroyed first. For example, type "reminder" with `bookmarkId` "b7" posts
  // `openBookmark` with "b7".
  auto openBookmark = [this, &bookmark] {
    if (bookmark.typeId() != QMetaType::QString) return;
    QTimer::singleShot(0, &commands_, [commands = &commands_, id = bookmark.toString()] {
      commands->post(QStringLiteral("openBookmark"), id);
    });
  };
  if (text == QStringLiteral("reminder") || text == QStringLiteral("bookmark_complete")) {
    openBookmark();
  } else if (text == QStringLiteral("instagram_linked")) {
    qCInfo(AppLog::notifications) << "Instagram linked notification tapped — navigating home";
  } else if (text == QStringLiteral("daily_digest")) {
    openBookmark();
    qCInfo(AppLog::notifications) << "Daily digest notification tapped";
  } else if (text == QStringLiteral("re_engagement")) {
    qCInfo(AppLog::notifications) << "Re-engagement notification tapped — opening home";
  } else {
    qCCritical(AppLog::notifications) << "Unknown notification type:" << text;
  }
}

}  // namespace mivo
