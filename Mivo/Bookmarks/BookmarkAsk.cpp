/*
 * Carries questions and chat lookups to the server and turns the JSON replies into records.
 * askInternally builds on askWithSourceBookmarks, which builds on ask, and each adds one step: the
 * parsed answer, the matching saves, then the session id written to the settings.
 * fetchChatSessions reads that same setting to leave those sessions out.
 */
#include "Bookmarks/BookmarkAsk.hpp"

#include <QDateTime>
#include <QHash>

#include "Bookmarks/UntypedAnswers.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/V2JSONValue.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

constexpr int kSelfHostedAskTimeoutSeconds = 190;
constexpr int kCloudAskTimeoutSeconds = 60;
const QString kInternalSessionsKey = QStringLiteral("ask.internalSessionIds");

// One settings string holds the ids, one per line, oldest first. A missing value gives an empty
// list because empty pieces are skipped; without that flag the split would give one empty id.
QStringList internalSessions(const UserDefaults& defaults) {
  return defaults.string(kInternalSessionsKey)
      .value_or(QString())
      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

BookmarkAsk::BookmarkAsk(V2ProductionAPIClient& client, const BookmarkList& list, QObject* parent)
    : AccountBoundPart(client, parent), list_(list) {}

QCoro::Task<AskMivoV2Response> BookmarkAsk::ask(QString message, QList<QMap<QString, QString>> chatHistory,
                                                std::optional<QString> sessionId,
                                                QStringList shownResourceIds) {
  QVariantMap body;
  body.insert(QStringLiteral("message"), message);
  if (!chatHistory.isEmpty()) {
    QVariantList turns;
    for (const auto& turn : chatHistory) {
      // Each turn is rebuilt as a QVariantMap so that the whole body is made of nested variants.
      QVariantMap entry;
      for (auto it = turn.begin(); it != turn.end(); ++it) entry.insert(it.key(), it.value());
      turns.push_back(entry);
    }
    body.insert(QStringLiteral("chatHistory"), turns);
  }
  // Sent whenever it is set, even when empty, unlike the two lists, whose keys are left out when
  // they hold nothing.
  if (sessionId) body.insert(QStringLiteral("sessionId"), *sessionId);
  if (!shownResourceIds.isEmpty()) body.insert(QStringLiteral("shownResourceIds"), shownResourceIds);
  const int timeout = isSelfHostedBackend(client_.context().defaults) ? kSelfHostedAskTimeoutSeconds
                                                                      : kCloudAskTimeoutSeconds;
  const QVariant reply =
      co_await bound(dynamicV2().post(QStringLiteral("chat/ask"), body, newUpperUUID(), timeout));
  // The list is read after the reply has come, so the answer is read against the saves published
  // by then.
  co_return readAskReply(answerJSON(reply), list_.bookmarks());
}

QCoro::Task<std::vector<ChatSession>> BookmarkAsk::fetchChatSessions() {
  const QVariant reply = co_await bound(dynamicV2().get(QStringLiteral("chat/sessions")));
  const double parsedAt = epochSecondsNow();
  // Read after the wait, so a session remembered while the request was running is hidden too.
  const QStringList hidden = internalSessions(client_.context().defaults);
  std::vector<ChatSession> sessions;
  for (const auto& object : jsonObjectArray(answerJSON(reply), {"sessions", "items"})) {
    auto session = parseChatSession(object, parsedAt);
    if (session && !hidden.contains(session->id)) sessions.push_back(std::move(*session));
  }
  co_return sessions;
}

QCoro::Task<QVariantList> BookmarkAsk::fetchChatMessages(QString sessionId) {
  const QString path = V2ProductionAPIClient::pathOf(QStringLiteral("chat"), QStringLiteral("sessions"),
                                                     sessionId, QStringLiteral("messages"));
  const QVariant reply = co_await bound(dynamicV2().get(path));
  QVariantList messages;
  for (const auto& object : jsonObjectArray(answerJSON(reply), {"messages", "items"}))
    messages.push_back(V2JSONValue::fromJson(object).foundationObject());
  co_return messages;
}

QCoro::Task<AskWithSourcesResult> BookmarkAsk::askWithSourceBookmarks(QString message,
                                                                      std::optional<QString> sessionId) {
  const AskMivoV2Response answer = co_await ask(message, {}, sessionId, {});
  QHash<QString, const Bookmark*> byID;
  const auto& list = list_.bookmarks();
  // Walked backwards because insert replaces an earlier entry: when an id occurs twice, the first
  // save in the list wins. The pointers lead into the list, so no co_await may come between here
  // and the copies below.
  for (auto it = list.rbegin(); it != list.rend(); ++it) byID.insert(it->id(), &*it);
  AskWithSourcesResult result{answer.response, answer.sessionId, {}, answer.rawResponse};
  for (const SourceBookmarkCard& card : answer.sourceBookmarks) {
    // Cards without a save in the list are dropped, so there can be fewer bookmarks than cards;
    // the answer's order is kept.
    if (const auto found = byID.constFind(card.id); found != byID.constEnd())
      result.bookmarks.push_back(**found);
  }
  co_return result;
}

QCoro::Task<AskWithSourcesResult> BookmarkAsk::askInternally(QString message) {
  AskWithSourcesResult result = co_await askWithSourceBookmarks(std::move(message));
  if (result.sessionId && !result.sessionId->isEmpty()) {
    UserDefaults& defaults = client_.context().defaults;
    QStringList hidden = internalSessions(defaults);
    // Removing before appending moves a repeated id to the newest end: a, b, c with a again gives
    // b, c, a. The cap then drops from the front.
    hidden.removeAll(*result.sessionId);
    hidden.push_back(*result.sessionId);
    while (hidden.size() > kMaxInternalSessions) hidden.removeFirst();
    defaults.setString(kInternalSessionsKey, hidden.join(QLatin1Char('\n')));
  }
  co_return result;
}

}  // namespace mivo
