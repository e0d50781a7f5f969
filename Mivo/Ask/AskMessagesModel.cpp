/*
 * Serves a conversation's messages to views and gives each message's Markdown a list model of its
 * own. data() makes that line model when LinesRole is first read and keeps it in lines_ under the
 * message's id. From then on a text change must reach both messages_ and the line model: update()
 * does this through followText, appendText does it itself. Messages leave only through reset,
 * which retires the line models before it swaps the messages.
 */
#include "Ask/AskMessagesModel.hpp"

#include "Data/OptionalVariant.hpp"

#include <QLocale>
#include <QVariantMap>

#include "Ask/AskMarkdown.hpp"

namespace mivo {

namespace {

QVariantList resourceRows(const std::vector<ResourceCard>& cards) {
  QVariantList rows;
  for (const ResourceCard& card : cards) {
    rows.push_back(
        QVariantMap{{QStringLiteral("id"), card.id},
                    {QStringLiteral("name"), card.name},
                    {QStringLiteral("year"), card.year.value_or(QString())},
                    {QStringLiteral("type"), card.type},
                    {QStringLiteral("posterUrl"), card.posterUrl ? card.posterUrl->toString() : QString()}});
  }
  return rows;
}

}  // namespace

int AskMessagesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(messages_.size());
}

QVariant AskMessagesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const AskChatMessage& m = messages_[static_cast<size_t>(index.row())];
  switch (role) {
    case IdRole:
      return m.id.toString(QUuid::WithoutBraces);
    case IsUserRole:
      return m.role == AskChatMessage::Role::user;
    case TextRole:
      return m.role == AskChatMessage::Role::user || m.isError ? m.text : QString();
    case LinesRole: {
      // For an id not seen before, operator[] puts an empty pointer in the map, and the block
      // below fills it from the whole text so far. Later reads return the same object. Ids must
      // differ between messages, or two of them would share one set of lines.
      auto& lines = lines_[m.id];
      if (!lines) {
        lines = std::make_unique<AskMarkdownRows>();
        lines->setText(m.text);
      }
      return QVariant::fromValue<QObject*>(lines.get());
    }
    case IsLoadingRole:
      return m.isLoading;
    case IsErrorRole:
      return m.isError;
    case TimeRole:
      return QLocale().toString(m.createdAt.time(), QLocale::ShortFormat);
    case ResourcesRole:
      return resourceRows(m.resources);
    case ChipsRole: {
      QVariantList chips;
      for (const ChipData& chip : m.chips) chips.push_back(chip.label);
      return chips;
    }
    case SourcesRole: {
      QVariantList sources;
      for (const SourceBookmarkCard& card : m.sourceBookmarks) {
        sources.push_back(QVariantMap{
            {QStringLiteral("id"), card.id},
            {QStringLiteral("title"), card.title},
            {QStringLiteral("thumbnailUrl"), card.thumbnailUrl ? card.thumbnailUrl->toString() : QString()},
            {QStringLiteral("thumbnailMediaObjectId"), optionalVariant(card.thumbnailMediaObjectId)},
            {QStringLiteral("category"), optionalVariant(card.category)}});
      }
      return sources;
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> AskMessagesModel::roleNames() const {
  return {{IdRole, "messageId"},   {IsUserRole, "isUser"},       {TextRole, "text"},
          {LinesRole, "lines"},    {IsLoadingRole, "isLoading"}, {IsErrorRole, "isError"},
          {TimeRole, "time"},      {ResourcesRole, "resources"}, {ChipsRole, "chips"},
          {SourcesRole, "sources"}};
}

AskMessagesModel::~AskMessagesModel() = default;

// A role added to the enum has to be added here too, or update() will not announce its change.
QList<int> AskMessagesModel::rolesButLines() {
  return {IdRole,   IsUserRole,    TextRole,  IsLoadingRole, IsErrorRole,
          TimeRole, ResourcesRole, ChipsRole, SourcesRole};
}

void AskMessagesModel::followText(size_t row) {
  const auto lines = lines_.find(messages_[row].id);
  // No entry means that no view has read these lines yet; data() will start from the text of that
  // moment, so nothing is missed.
  if (lines != lines_.end()) lines->second->setText(messages_[row].text);
}

void AskMessagesModel::appendText(size_t row, const QString& piece) {
  if (row >= messages_.size() || piece.isEmpty()) return;
  // The message grows before the signal, because a view may read TextRole while handling it. The
  // line model then gets the same piece, which keeps its text in step with the message.
  messages_[row].text += piece;
  const QModelIndex at = index(static_cast<int>(row));
  Q_EMIT dataChanged(at, at, {TextRole});
  const auto lines = lines_.find(messages_[row].id);
  if (lines != lines_.end()) lines->second->appendText(piece);
}

// Views may still hold the models of messages that go: they are deleted once control returns
// to the event loop.
void AskMessagesModel::dropLines() {
  // release() empties each pointer first, so clear() destroys no model; erasing a filled
  // unique_ptr would delete it on the spot.
  for (auto& [id, lines] : lines_) lines.release()->deleteLater();
  lines_.clear();
}

void AskMessagesModel::append(AskChatMessage message) {
  // The new row is the count before the push: with 3 messages it is 3. beginInsertRows has to run
  // before the vector changes.
  const int row = rowCount();
  beginInsertRows({}, row, row);
  messages_.push_back(std::move(message));
  endInsertRows();
  Q_EMIT countChanged();
}

void AskMessagesModel::clear() { reset({}); }

void AskMessagesModel::reset(std::vector<AskChatMessage> messages) {
  dropLines();
  beginResetModel();
  messages_ = std::move(messages);
  endResetModel();
  Q_EMIT countChanged();
}

}  // namespace mivo
