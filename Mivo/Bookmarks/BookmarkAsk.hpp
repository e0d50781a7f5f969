// BookmarkAsk: a question flowing to the server's Ask and its answer back, with the saves it
// names looked up in the published list; the chat sessions and their messages. A question the
// application asks for its own work is remembered (in the settings) and left out of the
// sessions listed.
//
// Owned by BookmarkService; it reads the list. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

#include "Bookmarks/AccountBoundPart.hpp"
#include "Bookmarks/AskRecords.hpp"
#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkList.hpp"

namespace mivo {

struct AskWithSourcesResult {
  QString answer;
  std::optional<QString> sessionId;
  std::vector<Bookmark> bookmarks;
  QString rawAnswer;  // the answer before cleaning (see AskMivoV2Response::rawResponse)
};

class BookmarkAsk : public AccountBoundPart {
  Q_OBJECT

 public:
  // The sessions of the application's own questions remembered, the latest so many.
  static constexpr int kMaxInternalSessions = 200;

  BookmarkAsk(V2ProductionAPIClient& client, const BookmarkList& list, QObject* parent = nullptr);

  QCoro::Task<AskMivoV2Response> ask(QString message, QList<QMap<QString, QString>> chatHistory = {},
                                     std::optional<QString> sessionId = std::nullopt,
                                     QStringList shownResourceIds = {});
  QCoro::Task<std::vector<ChatSession>> fetchChatSessions();
  QCoro::Task<QVariantList> fetchChatMessages(QString sessionId);
  QCoro::Task<AskWithSourcesResult> askWithSourceBookmarks(QString message,
                                                           std::optional<QString> sessionId = std::nullopt);
  // A question the application asks for its own work (the canvas arranger's prompt): the server
  // keeps it as a conversation like any other, so its session is remembered and left out of
  // fetchChatSessions.
  QCoro::Task<AskWithSourcesResult> askInternally(QString message);

 private:
  const BookmarkList& list_;
};

}  // namespace mivo
