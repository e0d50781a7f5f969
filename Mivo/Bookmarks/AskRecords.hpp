// The Ask reply and session records: one answer with its follow-up chips, resource cards and
// source cards, one entry of the chat session list, and the Ask failures with their user
// texts. Immutable values read leniently from server objects: a required field that is
// missing or of another JSON type drops the record, an optional one of another type counts as
// missing. Any thread, except that source cards are matched against a caller-given list.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/ServiceError.hpp"

namespace mivo {

struct ChipData {
  QUuid id;  // new for every chip read
  QString label;
  QStringList filterKeywords;
};

struct ResourceCard {
  QString id;
  QString name;
  std::optional<QString> year;
  QString type;
  std::optional<QUrl> posterUrl;
  qint64 mentionCount = 1;
  std::optional<QString> overview;
};

struct SourceBookmarkCard {
  QString id;
  QString title;
  std::optional<QUrl> thumbnailUrl;
  std::optional<QString> thumbnailMediaObjectId;
  std::optional<QString> category;
};

struct ChatSession {
  QString id;
  QString title;
  double updatedAt = 0;  // seconds since 1970
  std::optional<qint64> messageCount;
};

struct AskMivoV2Response {
  QString response;
  // The answer as the server sent it, before the cleaning above: what a reader of JSON replies
  // (the canvas arranger) needs, since the cleaning turns a JSON-only answer into a fallback.
  QString rawResponse;
  std::optional<QString> intent;
  std::optional<QString> sessionId;
  std::vector<ChipData> chips;
  std::vector<ResourceCard> resources;
  std::vector<SourceBookmarkCard> sourceBookmarks;
};

class AskMivoV2Error : public ServiceError {
 public:
  enum class Case { notAuthenticated, invalidInput, timeout, networkError, serverError, invalidResponse };
  explicit AskMivoV2Error(Case c) : case_(c), utf8_(errorDescription().toStdString()) {}
  Case errorCase() const { return case_; }
  QString errorDescription() const;
  const char* what() const noexcept override { return utf8_.c_str(); }
  bool operator==(const AskMivoV2Error& other) const { return case_ == other.case_; }

 private:
  Case case_;
  std::string utf8_;
};

std::optional<ChipData> parseChip(const nlohmann::json& object);
std::optional<ResourceCard> parseResourceCard(const nlohmann::json& object);
// Fills a missing or unreadable thumbnail from the first save of `bookmarks` with the card's id.
std::optional<SourceBookmarkCard> parseSourceBookmarkCard(const nlohmann::json& object,
                                                          const BookmarkRows& bookmarks);
// A missing or unreadable "updatedAt" gives `now` (seconds since 1970).
std::optional<ChatSession> parseChatSession(const nlohmann::json& object, double now);

// One Ask reply: an object with a text "response"; throws AskMivoV2Error::invalidResponse
// otherwise. The answer text is cleaned with cleanAskResponseText.
AskMivoV2Response readAskReply(const nlohmann::json& reply, const BookmarkRows& bookmarks);

}  // namespace mivo
