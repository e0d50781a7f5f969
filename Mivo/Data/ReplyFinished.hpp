// replyFinished: waits for a network reply to finish.
//
//   co_await replyFinished(reply);
//
// Resumes at once when the reply is null or has finished, else directly from its first finished()
// (an abort's included, so an abort resumes the waiting coroutine before it returns). Only the first
// finished() counts: a reply that failed and is then aborted may say so twice, and the second
// reaches nothing. A reply deleted while it runs never finishes, so whoever ends a reply that may be
// awaited aborts it first (abortRunningReplies).
//
// Threads: the thread the reply lives on.
#pragma once

#include <qcoro/qcorotask.h>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <coroutine>

#include "Data/EndableWait.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/SingleShotConnection.hpp"

namespace mivo {

class ReplyFinished {
 public:
  explicit ReplyFinished(QNetworkReply* reply) : reply_(reply) {}
  ReplyFinished(const ReplyFinished&) = delete;
  ReplyFinished& operator=(const ReplyFinished&) = delete;
  ~ReplyFinished() { QObject::disconnect(finished_); }

  bool await_ready() const noexcept { return !reply_ || reply_->isFinished(); }
  void await_suspend(std::coroutine_handle<> waiting) {
    finished_ = QObject::connect(
        reply_, &QNetworkReply::finished, reply_, [waiting] { waiting.resume(); },
        singleShot(Qt::DirectConnection));
  }
  void await_resume() const noexcept {}

 private:
  QNetworkReply* reply_;
  QMetaObject::Connection finished_;
};

inline ReplyFinished replyFinished(QNetworkReply* reply) { return ReplyFinished(reply); }

// Waits for `reply` to finish, resumed directly from its finished(), or for `waits` to end: true
// when it finished. An ended wait leaves the reply running, for its owner to abort.
inline QCoro::Task<bool> replyDone(QNetworkReply& reply, OutsideWaits::Ref waits) {
  if (reply.isFinished()) co_return true;
  EndableWait done;
  const OutsideWaits::Held held = waits.hold(done);
  QObject delivery;
  QObject::connect(&reply, &QNetworkReply::finished, &delivery, [&done] { done.end(); });
  if (!reply.isFinished()) co_await done;
  co_return reply.isFinished();
}

// The same, ended with the waits kept with the reply's manager (endWaitsOf, by the manager's owner
// as it goes).
inline QCoro::Task<bool> replyDone(QNetworkReply& reply) {
  QNetworkAccessManager* manager = reply.manager();
  return replyDone(reply, manager ? waitsOf(*manager) : OutsideWaits::Ref{});
}

// Aborts every reply of `network` still running, each resuming its awaiter before this returns.
// An owner calls it before its manager, and the replies with it, are deleted.
// A resumed awaiter may delete other replies meanwhile; those are passed over.
inline void abortRunningReplies(QNetworkAccessManager& network) {
  QList<QPointer<QNetworkReply>> replies;
  for (QNetworkReply* reply : network.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
    replies.append(reply);
  for (const QPointer<QNetworkReply>& reply : replies)
    if (reply && reply->isRunning()) reply->abort();
}

}  // namespace mivo
