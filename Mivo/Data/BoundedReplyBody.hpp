// Reads a network reply's body as it streams, up to a cap (mivo_base/answer_budget.hpp says
// which): once the body, or the length the reply announces, passes the cap the reply is aborted,
// so no more than the cap and one network read is ever held. Made before the reply is awaited and
// kept until it finished. Threads: the reply's.
#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

namespace mivo {

class BoundedReplyBody {
 public:
  // What Qt buffers of a reply between two reads: the network thread waits rather than fill the
  // memory faster than the body is read. Streams to files keep to it too.
  static constexpr qint64 kReadBufferBytes = qint64{1024} * 1024;

  BoundedReplyBody(QNetworkReply& reply, qint64 cap);
  ~BoundedReplyBody();
  BoundedReplyBody(const BoundedReplyBody&) = delete;
  BoundedReplyBody& operator=(const BoundedReplyBody&) = delete;

  // Whether the reply passed the cap (and was aborted for it).
  bool tooLarge() const { return tooLarge_; }
  qint64 cap() const { return cap_; }
  // The body once the reply finished: what streamed in and what is still buffered.
  QByteArray take();

 private:
  void read();
  void checkAnnouncedLength();

  QPointer<QNetworkReply> reply_;
  qint64 cap_;
  QByteArray body_;
  bool tooLarge_ = false;
  QMetaObject::Connection readyRead_, metaData_;
};

}  // namespace mivo
