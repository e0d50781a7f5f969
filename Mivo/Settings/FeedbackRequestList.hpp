// FeedbackRequestList: the first ten requests of the feedback board as rows: id, title, status
// label and tone, comment and vote counts, and whether the signed-in user has voted. Main
// thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include "Settings/FeedbackRequest.hpp"

namespace mivo {

class FeedbackRequestList : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The feedback board hands out its list")

 public:
  static constexpr int kShown = 10;
  enum Role {
    IdRole = Qt::UserRole + 1,
    TitleRole,
    StatusLabelRole,
    StatusToneRole,
    CommentCountRole,
    VoteCountRole,
    HasVotedRole
  };
  using QAbstractListModel::QAbstractListModel;

  void set(std::vector<FeedbackRequest> requests, QString currentUserID);
  const std::vector<FeedbackRequest>& requests() const { return requests_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 private:
  std::vector<FeedbackRequest> requests_;
  QString currentUserID_;
};

}  // namespace mivo
