/*
 * Presents the parsed requests to QML as a read-only model. set replaces the requests and the user
 * together inside one model reset, so the views read every row again, and data derives labels,
 * tones and the vote mark from the stored values on each call.
 */
#include "Settings/FeedbackRequestList.hpp"

#include "Data/CountText.hpp"

namespace mivo {

void FeedbackRequestList::set(std::vector<FeedbackRequest> requests, QString currentUserID) {
  beginResetModel();
  requests_ = std::move(requests);
  currentUserID_ = std::move(currentUserID);
  endResetModel();
}

int FeedbackRequestList::rowCount(const QModelIndex& parent) const {
  // The cap applies to rows only: with 25 requests stored this returns 10, while requests() still
  // gives all 25. A valid parent has no children, as a flat list requires.
  return parent.isValid() ? 0 : std::min(kShown, static_cast<int>(requests_.size()));
}

QVariant FeedbackRequestList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const FeedbackRequest& request = requests_[static_cast<size_t>(index.row())];
  switch (role) {
    case IdRole:
      return request.id;
    case TitleRole:
      return request.title;
    case StatusLabelRole:
      return FeedbackRequest::statusLabel(request.status);
    case StatusToneRole:
      return int(FeedbackRequest::statusTone(request.status));
    case CommentCountRole:
      return countText(request.commentCount);
    case VoteCountRole:
      return countText(request.voteCount);
    case HasVotedRole:
      // An empty user id means nobody is signed in, so it never counts as a voter.
      return !currentUserID_.isEmpty() && request.voterIDs.contains(currentUserID_);
    default:
      return {};
  }
}

QHash<int, QByteArray> FeedbackRequestList::roleNames() const {
  return {
      {IdRole, "requestId"},          {TitleRole, "requestTitle"},        {StatusLabelRole, "statusLabel"},
      {StatusToneRole, "statusTone"}, {CommentCountRole, "commentCount"}, {VoteCountRole, "voteCount"},
      {HasVotedRole, "hasVoted"}};
}

}  // namespace mivo
