/*
 * Bridges two threads: callers that want an ID token and the main thread, where the identity
 * service lives. Each call to `idToken` makes a `PendingToken`, `fetchToken` runs the service's
 * coroutine for it on the main thread, and `finish` stores the outcome and wakes the waiters. The
 * shared state, held by `shared_ptr`, carries the mutex, the closed flag and the snapshot of user
 * and configuration, so a late answer still finds valid memory after the bridge or the caller has
 * gone.
 */
#include "Shell/IdentityCloudBridge.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>

#include "Shell/IdentityService.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

// One token request from a thread that waits for it.
struct PendingToken {
  // All three fields are written in `finish` under the state's mutex. Once `done` is true they no
  // longer change, so the caller that saw it may read the outcome without the lock.
  bool done = false;
  QString token;
  std::exception_ptr error;
};

}  // namespace

struct IdentityCloudBridgeState {
  mivo_base::Mutex mutex;
  mivo_base::CondVar answered;
  // Goes from false to true once and never back; every call on `IdentityCloudTokens` checks it.
  bool closed GUARDED_BY(mutex) = false;
  bool configured GUARDED_BY(mutex) = false;
  std::optional<QString> uid GUARDED_BY(mutex);
  std::list<std::shared_ptr<PendingToken>> pending GUARDED_BY(mutex);

  // The first outcome wins; a second call for the same request changes nothing. The lock is
  // released before the notify so that woken waiters can take it at once.
  void finish(const std::shared_ptr<PendingToken>& request, QString token, std::exception_ptr error) {
    {
      mivo_base::MutexLock lock(mutex);
      if (request->done) return;
      request->done = true;
      request->token = std::move(token);
      request->error = std::move(error);
      pending.remove(request);
    }
    // Several callers may wait on this one condition, each for its own request, so all are woken
    // and each checks its own predicate.
    answered.notify_all();
  }
};

namespace {

QCoro::Task<void> fetchToken(QPointer<IdentityService> identity, bool forceRefresh,
                             std::shared_ptr<IdentityCloudBridgeState> state,
                             std::shared_ptr<PendingToken> request);

}  // namespace

class IdentityCloudTokens : public CloudIdentity {
 public:
  IdentityCloudTokens(std::shared_ptr<IdentityCloudBridgeState> state, QPointer<IdentityService> identity,
                      QPointer<QObject> mainContext)
      : state_(std::move(state)), identity_(std::move(identity)), main_(std::move(mainContext)) {}

  bool isConfigured() const override {
    mivo_base::MutexLock lock(state_->mutex);
    return !state_->closed && state_->configured;
  }
  std::optional<QString> currentUID() const override {
    mivo_base::MutexLock lock(state_->mutex);
    if (state_->closed) return std::nullopt;
    return state_->uid;
  }

  // Waiters wake because their predicate also tests `closed`; one whose request is not done then
  // throws instead of sitting out the time limit.
  void close() override {
    {
      mivo_base::MutexLock lock(state_->mutex);
      state_->closed = true;
      state_->pending.clear();
    }
    state_->answered.notify_all();
  }

  // Blocks any thread but the main one, for at most `kTokenWaitMs` (90 seconds). The mutex must
  // not be held while `fetchToken` starts, since `finish` may run inside that call and takes the
  // same mutex.
  QString idToken(bool forceRefresh) override {
    auto request = std::make_shared<PendingToken>();
    {
      mivo_base::MutexLock lock(state_->mutex);
      if (state_->closed) throw IdentityError(0, "The sign-in service has closed");
      state_->pending.push_back(request);
    }
    // A QCoro task runs at once up to its first suspension. If the service answers without
    // suspending, `finish` has run by the next check; if not, the caller gets an error and the
    // later outcome goes unread.
    if (main_ && QThread::currentThread() == main_->thread()) {
      // The main thread cannot wait for itself: only a token the service has at hand answers.
      auto task = fetchToken(identity_, forceRefresh, state_, request);
      Q_UNUSED(task)
      mivo_base::MutexLock lock(state_->mutex);
      if (!request->done) {
        state_->pending.remove(request);
        throw IdentityError(0, "The sign-in service has no token at hand");
      }
    } else {
      // The lambda holds its own copies because the caller may time out before it runs. If the
      // bridge is destroyed first, Qt drops the queued call and `close` wakes the waiter.
      const bool posted = QMetaObject::invokeMethod(
          main_.data(),
          [identity = identity_, forceRefresh, state = state_, request] {
            auto task = fetchToken(identity, forceRefresh, state, request);
            Q_UNUSED(task)
          },
          Qt::QueuedConnection);
      mivo_base::MutexLock lock(state_->mutex);
      if (!posted) state_->pending.remove(request);
      if (!posted || !state_->answered.wait_for(
                         state_->mutex, std::chrono::milliseconds(IdentityCloudBridge::kTokenWaitMs),
                         [&]() REQUIRES(state_->mutex) { return request->done || state_->closed; })) {
        state_->pending.remove(request);
        throw IdentityError(0, "The sign-in service did not answer");
      }
      // The wait ended through `closed`, not through an answer. An outcome that arrived before the
      // closing is still delivered.
      if (!request->done) throw IdentityError(0, "The sign-in service has closed");
    }
    if (request->error) std::rethrow_exception(request->error);
    return request->token;
  }

 private:
  std::shared_ptr<IdentityCloudBridgeState> state_;
  QPointer<IdentityService> identity_;
  QPointer<QObject> main_;
};

namespace {

// Parameters are taken by value, since the coroutine can outlive its caller. A failure of the
// service is stored as an exception pointer and rethrown on the asking thread by `idToken`.
QCoro::Task<void> fetchToken(QPointer<IdentityService> identity, bool forceRefresh,
                             std::shared_ptr<IdentityCloudBridgeState> state,
                             std::shared_ptr<PendingToken> request) {
  if (!identity) {
    state->finish(request, {}, std::make_exception_ptr(IdentityError(0, "The sign-in service has closed")));
    co_return;
  }
  try {
    QString token = co_await identity->idToken(forceRefresh);
    state->finish(request, std::move(token), nullptr);
  } catch (...) {
    state->finish(request, {}, std::current_exception());
  }
}

}  // namespace

IdentityCloudBridge::IdentityCloudBridge(IdentityService& identity, QObject* parent)
    : QObject(parent), identity_(identity), state_(std::make_shared<IdentityCloudBridgeState>()) {
  tokens_ = std::make_shared<IdentityCloudTokens>(state_, QPointer<IdentityService>(&identity),
                                                  QPointer<QObject>(this));
  connect(&identity, &IdentityService::currentUserChanged, this, &IdentityCloudBridge::refreshSnapshot);
  // The signal reports later changes only, so the first snapshot is taken here.
  refreshSnapshot();
}

// Callers may still hold `tokens_`, so it is closed and not merely released.
IdentityCloudBridge::~IdentityCloudBridge() { tokens_->close(); }

std::shared_ptr<CloudIdentity> IdentityCloudBridge::cloudIdentity() const { return tokens_; }

void IdentityCloudBridge::refreshSnapshot() {
  // The service is asked before the lock is taken, so token callers never wait on it; both values
  // are then stored under one lock.
  const bool configured = identity_.isConfigured();
  const auto user = identity_.currentUser();
  mivo_base::MutexLock lock(state_->mutex);
  state_->configured = configured;
  state_->uid = user ? std::optional<QString>(user->uid) : std::nullopt;
}

}  // namespace mivo
