// AccountBoundPart: what every part of the bookmark service shares: its life bound to the
// awaits it makes (see ServiceLifetime.hpp), the endpoint clients made per call, and the account
// checks every operation makes as it starts and as it resumes. A part acts for the account that
// was current when the operation started and fails with BookmarkServiceError::notAuthenticated
// once another one is. Main thread; blocking work runs on the request client's pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <exception>
#include <optional>

#include "Data/ServiceLifetime.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

class AccountBoundPart : public QObject {
  Q_OBJECT

 protected:
  explicit AccountBoundPart(V2ProductionAPIClient& client, QObject* parent = nullptr)
      : QObject(parent), client_(client) {}

  // Every await on something outside the part goes through here.
  template <class T>
  QCoro::Task<T> bound(QCoro::Task<T> task) const {
    return whileAlive<T>(this, std::move(task));
  }
  // The endpoint clients, made per call: a request in flight keeps its own copy in the awaiting
  // frame, never a part of a service that may be gone when it resumes.
  V2BookmarkAPI v2() const { return V2BookmarkAPI(client_); }
  V2DynamicAPI dynamicV2() const { return V2DynamicAPI(client_); }

  QCoro::Task<std::optional<QString>> accountNow();
  // The current account, or BookmarkServiceError::notAuthenticated.
  QCoro::Task<QString> requireAccount();
  // True while `userID` is still the current account.
  QCoro::Task<bool> stillAccount(QString userID);
  // Throws notAuthenticated unless `userID` is still the current account.
  QCoro::Task<void> guardAccount(QString userID);

  V2ProductionAPIClient& client_;
};

// The service's log lines of a failure: its description, or its domain and code.
void logBookmarkFailure(const char* format, const std::exception_ptr& error);
void logBookmarkDomainFailure(const char* format, const std::exception_ptr& error);

}  // namespace mivo
