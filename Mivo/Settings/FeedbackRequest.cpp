/*
 * Turns the board's decoded JSON answer into request values and maps status words to what the rows
 * display. parseList finds the array and hands each object to fromJSON, which reads text members
 * by exact variant type and passes the two numbers through count. statusLabel and statusTone are
 * separate lookups over the same status words, so a new status needs a branch in both.
 */
#include "Settings/FeedbackRequest.hpp"

#include <cmath>
#include <limits>

namespace mivo {

namespace {

// The exact type is tested because QVariant::toString would also convert numbers, letting an id of
// 5 pass as "5". A missing member is an invalid QVariant and fails the test too.
bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

}  // namespace

qint64 FeedbackRequest::count(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = std::trunc(value.toDouble());
      // Tested before the limits, so infinity reads as 0, as NaN does, and not as the largest
      // count.
      if (!std::isfinite(number)) return 0;
      // Casting a double outside the qint64 range is undefined, so values saturate from 9.2e18,
      // just under 2^63: 1e19 gives the maximum, while -2.7 was truncated above and returns -2.
      if (number >= 9.2e18) return std::numeric_limits<qint64>::max();
      if (number <= -9.2e18) return std::numeric_limits<qint64>::min();
      return static_cast<qint64>(number);
    }
    default:
      return 0;
  }
}

std::optional<FeedbackRequest> FeedbackRequest::fromJSON(const QVariantMap& item) {
  const QVariant id = item.value(QStringLiteral("id"));
  const QVariant title = item.value(QStringLiteral("title"));
  if (!isText(id) || !isText(title)) return std::nullopt;
  FeedbackRequest request;
  request.id = id.toString();
  request.title = title.toString();
  if (const QVariant detail = item.value(QStringLiteral("detail")); isText(detail))
    request.detail = detail.toString();
  if (const QVariant status = item.value(QStringLiteral("status")); isText(status))
    request.status = status.toString();
  request.voteCount = count(item.value(QStringLiteral("voteCount")));
  request.commentCount = count(item.value(QStringLiteral("commentCount")));
  const QVariant voters = item.value(QStringLiteral("voterIds"));
  if (voters.typeId() == QMetaType::QVariantList) {
    QStringList ids;
    // The voters are taken all or not at all: ["a", 5] leaves voterIDs empty.
    bool allText = true;
    for (const QVariant& voter : voters.toList()) {
      if (!isText(voter)) {
        allText = false;
        break;
      }
      ids << voter.toString();
    }
    if (allText) request.voterIDs = ids;
  }
  return request;
}

std::vector<FeedbackRequest> FeedbackRequest::parseList(const QVariant& answer) {
  QVariant list = answer;
  if (answer.typeId() == QMetaType::QVariantMap) list = answer.toMap().value(QStringLiteral("items"));
  if (list.typeId() != QMetaType::QVariantList) return {};
  std::vector<FeedbackRequest> requests;
  for (const QVariant& item : list.toList()) {
    if (item.typeId() != QMetaType::QVariantMap) return {};
    // An object that fromJSON refuses is only skipped: an item with the id "a" and a title
    // followed by one with the id 5 yields one request.
    if (auto request = fromJSON(item.toMap())) requests.push_back(std::move(*request));
  }
  return requests;
}

QString FeedbackRequest::statusLabel(const QString& status) {
  if (status == QLatin1String("planned")) return QStringLiteral("Planned");
  if (status == QLatin1String("building")) return QStringLiteral("In Progress");
  if (status == QLatin1String("shipped")) return QStringLiteral("Completed");
  if (status == QLatin1String("closed")) return QStringLiteral("Closed");
  return QStringLiteral("Pending");
}

StatusTone::Tone FeedbackRequest::statusTone(const QString& status) {
  if (status == QLatin1String("planned")) return StatusTone::Info;
  if (status == QLatin1String("building")) return StatusTone::Active;
  if (status == QLatin1String("shipped")) return StatusTone::Success;
  if (status == QLatin1String("closed")) return StatusTone::Muted;
  return StatusTone::Warning;
}

}  // namespace mivo
