// Owning handles for network replies. A reply is deleted later, from its thread's event loop,
// because Qt may still be delivering its signals when its owner lets go. Any thread that owns the
// reply's network access manager.
#pragma once

#include <QNetworkReply>

#include <memory>

namespace mivo {

struct NetworkReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    if (reply) reply->deleteLater();
  }
};
using NetworkReplyPtr = std::unique_ptr<QNetworkReply, NetworkReplyDeleter>;

// Stops a reply that is still running and has not failed. One that already failed (its transfer
// timed out) and has not yet said so must not fail again: a second finished() would resume an
// awaiter that is gone.
inline void abortUnlessFailed(QNetworkReply& reply) {
  if (reply.isRunning() && reply.error() == QNetworkReply::NoError) reply.abort();
}

// Also stops a reply still running, for requests whose answer is no longer wanted.
struct AbortingNetworkReplyDeleter {
  void operator()(QNetworkReply* reply) const {
    if (!reply) return;
    reply->abort();
    reply->deleteLater();
  }
};
using AbortingNetworkReplyPtr = std::unique_ptr<QNetworkReply, AbortingNetworkReplyDeleter>;

}  // namespace mivo
