// FeedbackRequest: one request of the community feedback board as the list answer gives it,
// read leniently: an item without a text "id" and "title" is left out, other members fall back
// to their defaults; and the board's status labels. Pure values; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "Design/StatusTone.hpp"

namespace mivo {

struct FeedbackRequest {
  QString id;
  QString title;
  QString detail;
  QString status = QStringLiteral("open");
  qint64 voteCount = 0;
  qint64 commentCount = 0;
  QStringList voterIDs;

  // One item of the list; none without a text id and title.
  static std::optional<FeedbackRequest> fromJSON(const QVariantMap& item);
  // A list of objects, or an object whose "items" is one; anything else reads as no requests,
  // as does a list holding anything but objects.
  static std::vector<FeedbackRequest> parseList(const QVariant& answer);
  // A count member: integers as they are, other numbers truncated toward zero, true and false
  // as 1 and 0, anything else 0.
  static qint64 count(const QVariant& value);

  // "Planned", "In Progress", "Completed", "Closed", else "Pending".
  static QString statusLabel(const QString& status);
  // "blue", "purple", "green", "tertiary", else "orange".
  static StatusTone::Tone statusTone(const QString& status);
};

}  // namespace mivo
