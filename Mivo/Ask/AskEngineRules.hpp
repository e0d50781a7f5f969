// The rules behind the Ask answer engines, free of state: which engine answers, the chat
// history sent with a question, the ids of resources already shown, the local engines' prompt
// and source cards, and stored messages read back from a chat session. Any thread.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "Ask/AskChatMessage.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"

namespace mivo {

using ChatHistory = QList<QMap<QString, QString>>;

inline constexpr const char* kSelectedAgentKey = "homeComposer.selectedAgentID.v2";
inline constexpr const char* kBackendAgentID = "mivo";
inline constexpr const char* kOnDeviceAgentID = "ondevice";

// The most turns sent to the backend with one question (the latest are kept).
inline constexpr int kHistoryTurnLimit = 50;
inline constexpr int kShownResourceIdLimit = 20;
inline constexpr int kLocalHistoryEntries = 8;
inline constexpr int kLocalSearchLimit = 10;
inline constexpr int kLocalSourceCards = 5;

// "mivo" is answered by the on-device model while the backend is the self-host server.
QString effectiveAgentID(const QString& selectedAgentID, bool selfHostedBackend);

// The answered turns before the question just sent (which is the last kept message): loading,
// failed and empty messages are left out; at most the last kHistoryTurnLimit entries.
ChatHistory buildChatHistory(const std::vector<AskChatMessage>& messages);

// `shown` with the ids of the first eight of `resources` that it lacks, keeping the last 20.
QStringList mergeShownResourceIds(QStringList shown, const std::vector<ResourceCard>& resources);

// One save's lines in the local prompt; `index` counts from 0.
QString savedItemContextBlock(int index, const Bookmark& save);
QString buildLocalAskPrompt(const QString& question, const ChatHistory& history, const BookmarkRows& saves);
// The first five saves as source cards.
std::vector<SourceBookmarkCard> sourceCards(const BookmarkRows& saves);

// A stored message of a chat session; none without a text "role" and "content".
std::optional<AskChatMessage> parseHistoryMessage(const QVariantMap& object);

}  // namespace mivo
