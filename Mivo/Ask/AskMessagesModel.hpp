// The messages of one Ask conversation as a list model for the chat's ListView: role, the text a
// view shows as plain text (a question or a failure; an answer's body is in its lines), the
// text's classified Markdown lines (a model of their own per message that follows the text as it
// streams, rendered to the safe inline subset), the states, the time, resource cards, chips and
// source saves. A streamed answer is appended to piece by piece: the view is handed the new
// piece's rows, never the answer so far. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <map>
#include <memory>
#include <vector>

#include "Ask/AskChatMessage.hpp"
#include "Ask/AskMarkdownRows.hpp"

namespace mivo {

class AskMessagesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the Ask chat")
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    IsUserRole,
    TextRole,
    LinesRole,
    IsLoadingRole,
    IsErrorRole,
    TimeRole,
    ResourcesRole,
    ChipsRole,
    SourcesRole,
  };

  using QAbstractListModel::QAbstractListModel;
  ~AskMessagesModel() override;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<AskChatMessage>& messages() const { return messages_; }
  void append(AskChatMessage message);
  void clear();
  void reset(std::vector<AskChatMessage> messages);
  // Changes the message at `row` in place (it keeps its id, time and role).
  template <class Change>
  void update(size_t row, Change change) {
    if (row >= messages_.size()) return;
    change(messages_[row]);
    const QModelIndex at = index(static_cast<int>(row));
    Q_EMIT dataChanged(at, at, rolesButLines());
    followText(row);
  }
  // The message at `row` goes on with `piece`.
  void appendText(size_t row, const QString& piece);

 Q_SIGNALS:
  void countChanged();

 private:
  static QList<int> rolesButLines();
  void followText(size_t row);
  void dropLines();

  std::vector<AskChatMessage> messages_;
  // Made when a view first asks; a changed text reaches the view through them, not through the
  // role, so a view keeps the rows that stayed.
  mutable std::map<QUuid, std::unique_ptr<AskMarkdownRows>> lines_;
};

}  // namespace mivo
