/*
 * Both signals lead to one cap check each, on the announced length or on the bytes held; the first
 * to fail sets tooLarge_, which stops all further reading.
 */
#include "Data/BoundedReplyBody.hpp"

#include <algorithm>

#include "Data/NetworkReplyPtr.hpp"

namespace mivo {

BoundedReplyBody::BoundedReplyBody(QNetworkReply& reply, qint64 cap) : reply_(&reply), cap_(cap) {
  reply.setReadBufferSize(std::min(cap, kReadBufferBytes));
  readyRead_ = QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [this] { read(); });
  metaData_ =
      QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [this] { checkAnnouncedLength(); });
  checkAnnouncedLength();
}

BoundedReplyBody::~BoundedReplyBody() {
  // The lambdas capture this but live as long as the reply, which may outlast this object.
  QObject::disconnect(readyRead_);
  QObject::disconnect(metaData_);
}

void BoundedReplyBody::checkAnnouncedLength() {
  if (tooLarge_ || !reply_) return;
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  if (length.isValid() && length.toLongLong() > cap_) {
    tooLarge_ = true;
    abortUnlessFailed(*reply_);
  }
}

void BoundedReplyBody::read() {
  if (tooLarge_ || !reply_) return;
  const qint64 available = reply_->bytesAvailable();
  // Reaching the cap exactly is allowed: with cap 100 and 90 held, 10 more are kept, 11 abort.
  if (body_.size() + available > cap_) {
    tooLarge_ = true;
    body_.clear();
    abortUnlessFailed(*reply_);
    return;
  }
  body_ += reply_->readAll();
}

QByteArray BoundedReplyBody::take() {
  // This last read can itself pass the cap, so the flag is tested after it.
  read();
  if (tooLarge_) return {};
  return std::exchange(body_, QByteArray());
}

}  // namespace mivo
