#include "Ask/AskMessagesModel.hpp"

#include <QLocale>
#include <QVariantMap>

#include "Ask/AskMarkdown.hpp"

namespace mivo {

namespace {

QVariant optionalText(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }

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

QVariantList lineRows(const QString& text) {
  static const char* kinds[] = {"header", "bullet", "plain", "spacer"};
  QVariantList rows;
  for (const MarkdownLine& line : parseMarkdownLines(text)) {
    rows.push_back(
        QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kinds[static_cast<int>(line.kind)])},
                    {QStringLiteral("html"), renderInlineMarkdown(line.raw)}});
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
      return m.text;
    case LinesRole:
      return lineRows(m.text);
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
            {QStringLiteral("thumbnailMediaObjectId"), optionalText(card.thumbnailMediaObjectId)},
            {QStringLiteral("category"), optionalText(card.category)}});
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

void AskMessagesModel::append(AskChatMessage message) {
  const int row = rowCount();
  beginInsertRows({}, row, row);
  messages_.push_back(std::move(message));
  endInsertRows();
  Q_EMIT countChanged();
}

void AskMessagesModel::clear() { reset({}); }

void AskMessagesModel::reset(std::vector<AskChatMessage> messages) {
  beginResetModel();
  messages_ = std::move(messages);
  endResetModel();
  Q_EMIT countChanged();
}

}  // namespace mivo
