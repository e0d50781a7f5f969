/*
 * Runs one browser sign-in as a coroutine. authenticate records a shared Pending, opens the page
 * and sleeps until finished is emitted. deliver, cancel and the timer end the flow through finish,
 * which stores the result for the coroutine to return. pending_ is set only while a flow is open.
 */
#include "External/WebAuthSession.hpp"

#include <QDesktopServices>

#include "Data/NextSignal.hpp"

namespace mivo {

BrowserAuthSession::BrowserAuthSession(Opener opener, int timeoutMs, QObject* parent)
    : QObject(parent), opener_(std::move(opener)), timeoutMs_(timeoutMs) {
  if (!opener_) opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  timeout_.setSingleShot(true);
  connect(&timeout_, &QTimer::timeout, this, [this] { finish(Result{Outcome::cancelled, {}}); });
}

QCoro::Task<WebAuthenticationSession::Result> BrowserAuthSession::authenticate(QUrl url,
                                                                               QString callbackScheme) {
  cancel();
  auto pending = std::make_shared<Pending>();
  pending->scheme = callbackScheme.toLower();
  pending_ = pending;
  if (!opener_(url)) {
    pending_.reset();
    co_return Result{Outcome::notStarted, {}};
  }
  timeout_.start(timeoutMs_);
  // finished may have been emitted for another flow, so the coroutine checks its own Pending and
  // sleeps again if that one is not done.
  while (!pending->done) {
    const auto heard = co_await nextSignal(this, &BrowserAuthSession::finished);
    if (!heard) co_return Result{Outcome::cancelled, {}};  // the session was destroyed
  }
  co_return pending->result;
}

bool BrowserAuthSession::deliver(const QUrl& callback) {
  if (!pending_ || callback.scheme().toLower() != pending_->scheme) return false;
  finish(Result{Outcome::callback, callback});
  return true;
}

void BrowserAuthSession::cancel() {
  if (pending_) finish(Result{Outcome::cancelled, {}});
}

void BrowserAuthSession::finish(Result result) {
  if (!pending_) return;
  timeout_.stop();
  // Emptied before the signal, so a slot that starts a new flow finds none waiting, and this flow
  // cannot end twice.
  const auto pending = std::move(pending_);
  pending->result = std::move(result);
  pending->done = true;
  Q_EMIT finished();
}

}  // namespace mivo
