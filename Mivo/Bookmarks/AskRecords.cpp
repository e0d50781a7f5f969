/*
 * Turns the JSON of an answer about the user's saves into typed records, and its error cases into
 * texts for the user. Small readers fetch one member each and give nothing when it is missing or
 * of the wrong type; the parse functions build a record from them and reject it if a required
 * member is absent. readAskReply puts the whole answer together and throws only when the reply has
 * no usable text, so faulty extras never cost the user the answer itself. Cards can borrow a
 * thumbnail from the bookmarks passed in.
 */
#include "Bookmarks/AskRecords.hpp"

#include "Bookmarks/AskResponseText.hpp"
#include "Bookmarks/BookmarkDisplayRules.hpp"

namespace mivo {

namespace {

// A JSON null counts as absent, like any other value that is not a string. An empty string is
// returned as it is.
std::optional<QString> textMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

std::optional<qint64> integerMember(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return coding::exactInteger(*it);
}

std::optional<QUrl> urlMember(const nlohmann::json& object, const char* key) {
  const auto text = textMember(object, key);
  if (!text) return std::nullopt;
  return parsedLink(*text);
}

// The records of an array of objects; none at all when the value is anything else (a
// non-object element included).
template <class Read>
auto readObjects(const nlohmann::json& reply, const char* key, Read read) {
  // Any failure must return this same vector type, since the return type is deduced from every
  // return statement.
  std::vector<typename std::invoke_result_t<Read, const nlohmann::json&>::value_type> records;
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return records;
  // Checks all elements before reading any: [{"label":"A"}, 5] gives no records at all, while
  // [{"label":"A"}, {}] gives one, because an object the reader rejects is merely skipped.
  for (const auto& element : *it) {
    if (!element.is_object()) return decltype(records){};
  }
  for (const auto& element : *it) {
    if (auto record = read(element)) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace

QString AskMivoV2Error::errorDescription() const {
  switch (case_) {
    case Case::notAuthenticated:
      return QStringLiteral("You're signed out. Sign back in and try again.");
    case Case::invalidInput:
      return QStringLiteral("Couldn't understand that question. Try rephrasing?");
    case Case::timeout:
      return QStringLiteral("That took too long. Try a shorter question?");
    case Case::networkError:
      return QStringLiteral("Couldn't reach your saves right now. Try again?");
    case Case::serverError:
      return QStringLiteral("Something went wrong on our end. Please try again.");
    case Case::invalidResponse:
      return QStringLiteral("Received an unexpected response. Please try again.");
  }
  // Reached only if the value matches none of the cases above.
  return {};
}

std::optional<ChipData> parseChip(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto label = textMember(object, "label");
  if (!label) return std::nullopt;
  // The id is made here and not read from the reply, so parsing the same chip twice gives two
  // different ids.
  ChipData chip{QUuid::createUuid(), *label, {}};
  if (const auto keywords = object.find("filterKeywords"); keywords != object.end() && keywords->is_array()) {
    // Keywords are taken all or none: ["film", 3] leaves the chip without keywords, but the chip
    // itself stays.
    const bool allTexts = std::all_of(keywords->begin(), keywords->end(),
                                      [](const nlohmann::json& k) { return k.is_string(); });
    if (allTexts) {
      for (const auto& keyword : *keywords)
        chip.filterKeywords.push_back(QString::fromStdString(keyword.get<std::string>()));
    }
  }
  return chip;
}

std::optional<ResourceCard> parseResourceCard(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto id = textMember(object, "id");
  const auto name = textMember(object, "name");
  const auto type = textMember(object, "type");
  if (!id || !name || !type) return std::nullopt;
  // Id, name and type are required; the rest may be absent. A card without a numeric mention count
  // is taken to be mentioned once.
  return ResourceCard{*id,
                      *name,
                      textMember(object, "year"),
                      *type,
                      urlMember(object, "posterUrl"),
                      integerMember(object, "mentionCount").value_or(1),
                      textMember(object, "overview")};
}

// Fills gaps in the reply from the saved bookmark with the same id. A card whose bookmark is not
// in the list is still returned, with what the reply gave.
std::optional<SourceBookmarkCard> parseSourceBookmarkCard(const nlohmann::json& object,
                                                          const BookmarkRows& bookmarks) {
  if (!object.is_object()) return std::nullopt;
  const auto id = textMember(object, "id");
  const auto title = textMember(object, "title");
  if (!id || !title) return std::nullopt;
  const auto match =
      std::find_if(bookmarks.begin(), bookmarks.end(), [&](const Bookmark& b) { return b.id() == *id; });
  // Points into the caller's list and is used only until this function returns.
  const Bookmark* saved = match == bookmarks.end() ? nullptr : &*match;
  SourceBookmarkCard card{*id, *title, urlMember(object, "thumbnailUrl"),
                          textMember(object, "thumbnailMediaObjectId"), textMember(object, "category")};
  if (!card.thumbnailUrl && saved) card.thumbnailUrl = saved->thumbnailURL();
  // The order decides: the reply's own thumbnail id, then its "mediaObjectId", and only then the
  // saved bookmark's. What the reply says is never overwritten.
  if (!card.thumbnailMediaObjectId) card.thumbnailMediaObjectId = textMember(object, "mediaObjectId");
  if (!card.thumbnailMediaObjectId && saved) card.thumbnailMediaObjectId = saved->thumbnailMediaObjectId;
  return card;
}

std::optional<ChatSession> parseChatSession(const nlohmann::json& object, double now) {
  if (!object.is_object()) return std::nullopt;
  const auto id = textMember(object, "id");
  const auto title = textMember(object, "title");
  if (!id || !title) return std::nullopt;
  // A missing or unreadable date falls back to the caller's `now`, so the session is kept and
  // counts as just updated.
  std::optional<double> updatedAt;
  if (const auto it = object.find("updatedAt"); it != object.end()) updatedAt = coding::parseV2DateValue(*it);
  return ChatSession{*id, *title, updatedAt.value_or(now), integerMember(object, "messageCount")};
}

AskMivoV2Response readAskReply(const nlohmann::json& reply, const BookmarkRows& bookmarks) {
  if (!reply.is_object()) throw AskMivoV2Error(AskMivoV2Error::Case::invalidResponse);
  // The one required member. Only its type is checked, so an empty text is accepted.
  const auto response = textMember(reply, "response");
  if (!response) throw AskMivoV2Error(AskMivoV2Error::Case::invalidResponse);
  AskMivoV2Response answer;
  answer.chips = readObjects(reply, "chips", [](const nlohmann::json& o) { return parseChip(o); });
  answer.resources =
      readObjects(reply, "resources", [](const nlohmann::json& o) { return parseResourceCard(o); });
  answer.sourceBookmarks = readObjects(reply, "sourceBookmarks", [&](const nlohmann::json& o) {
    return parseSourceBookmarkCard(o, bookmarks);
  });
  // The cleaned text and the untouched original are both kept.
  answer.response = cleanAskResponseText(*response);
  answer.rawResponse = *response;
  answer.intent = textMember(reply, "intent");
  answer.sessionId = textMember(reply, "sessionId");
  return answer;
}

}  // namespace mivo
