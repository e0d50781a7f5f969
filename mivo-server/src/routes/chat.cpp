/*
 * Answers questions about saved bookmarks by joining store evidence with a chat model, and serves
 * the stored chat sessions and their messages. A question is handled in three stages: a store step
 * finds a replay or gathers evidence and builds the prompt, a model call follows, and a second
 * store step saves the turn and shapes the reply. The stages share one immutable request and one
 * prepared turn, kept alive by shared pointers across the callbacks. Messages live in one
 * collection per session, and the session record holds the counter that gives them their order.
 * Optional evidence may fail and leave a thinner prompt, while failing to store the turn fails the
 * request.
 */
#include <algorithm>
#include <limits>

#include "mivo_server/ask.hpp"
#include "mivo_server/embeddings.hpp"
#include "mivo_server/insights.hpp"
#include "mivo_server/memories.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/time.hpp"
#include "routes/chat_routes.hpp"
#include "routes/media_sync_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::chat {
namespace {

using ask::AskIntent;
using ask::copy_or_null;
using ask::member;
using envelope::ServerApiError;
using nlohmann::json;

constexpr const char* kUnconfigured =
    "Ask Mivo needs a local AI endpoint. Start mivo-zuvaduv with --ai-endpoint http://127.0.0.1:1234/v1 (or "
    "set "
    "MIVO_AI_ENDPOINT) pointing at an OpenAI-compatible model server such as LM Studio.";
const std::string kMemories(mivo_server::memories::kCollection);

// Returns a single page of at most the given number of records and follows no further pages, so
// callers see nothing beyond their limit.
std::vector<json> list(const SqliteStore& store, const std::string& collection, std::uint64_t limit) {
  store::ListOptions options;
  options.limit = limit;
  return store.list_records(collection, options).items;
}

// A value as a signed 64-bit integer, when it is one.
std::optional<std::int64_t> int64_of(const json* v) {
  if (!v) return std::nullopt;
  // The JSON library also reports unsigned numbers as integers, so they are excluded here and
  // range checked on the next branch. A value above INT64_MAX, a float or a string gives nullopt
  // instead of a wrapped or rounded number.
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get<std::uint64_t>());
  return std::nullopt;
}

// Runs best-effort evidence work: any failure leaves the part empty.
template <class F>
auto best_effort(F&& f) -> decltype(f()) {
  // The callable must return a default-constructible value, since that is what a failure yields:
  // an empty vector or an empty optional, for example. Exceptions not derived from std::exception
  // still pass through.
  try {
    return f();
  } catch (const std::exception&) {
    return {};
  }
}

// The evidence, prompt inputs and answer of one question.
struct Turn {
  // Chosen from the question first; its intent and query decide which of the other fields are
  // filled and how.
  ask::SearchPlan plan;
  std::vector<std::pair<std::string, std::string>> memories;  // (record id, memory text)
  ask::AskContext context;
  std::optional<json> profile;
};

// Collects what the prompt needs, driven by the planned intent. Each read from the store is
// wrapped on its own, so one that fails costs only its own part of the evidence.
Turn gather(const AppState& state, const AskRequest& request) {
  const auto& store = *state.store;
  Turn turn;
  turn.plan = ask::plan_for(request.message);
  const AskIntent intent = turn.plan.intent;
  // When no embedding can be made this stays empty, and retrieval below still runs with the query
  // text alone.
  const auto vector = best_effort([&]() -> std::optional<store::QueryEmbedding> {
    return embeddings::question_embedding(state, turn.plan.query);
  });

  // Up to 500 records are scanned to find 15 usable memories. Records lacking an id or text are
  // skipped without counting toward the 15.
  for (const auto& record : best_effort([&] { return list(store, kMemories, 500); })) {
    if (turn.memories.size() == 15) break;
    const auto id = util::str_field(record, "documentId");
    auto text = routes::memories::memory_text(record);
    if (id && text) turn.memories.emplace_back(*id, std::move(*text));
  }

  auto& profile = turn.profile;
  // The profile is computed for recommendation, profile and synthesis questions. A recommendation
  // shows it in no context section, but it still reaches the prompt through turn.profile.
  if (intent != AskIntent::Search && intent != AskIntent::RecentActivity) {
    profile = best_effort([&]() -> std::optional<json> {
      const std::vector<std::string> hidden =
          best_effort([&] { return routes::resources::hidden_ids(store); });
      return insights::profile_hints(routes::resources::library_insights(store, hidden));
    });
  }

  std::vector<store::ContextPassage> passages;
  if (intent != AskIntent::RecentActivity)
    passages = best_effort([&] { return store.retrieve_context_with(turn.plan.query, vector); });
  std::vector<json> newest;
  // These are the three intents whose sections include the recent saves; the others skip the read.
  if (intent == AskIntent::RecentActivity || intent == AskIntent::UserProfile ||
      intent == AskIntent::Synthesis)
    newest = best_effort([&] {
      store::ListOptions options;
      options.limit = 20;
      return store.recent_bookmarks(options).items;
    });

  const std::string quoted_query = "\"" + turn.plan.query + "\"";
  const auto evidence =
      ask::evidence_section((intent == AskIntent::ResourceRecommendation ? "Saved resource evidence for "
                                                                         : "Relevant saved evidence for ") +
                                quoted_query,
                            passages);
  json recent_saves = json::array();
  for (const auto& b : newest) recent_saves.push_back(ask::slim_bookmark(b));
  const ask::ContextSection recent_section{"Recent saved bookmarks", recent_saves};
  // Keeps the profile an object in the sections even when computing it failed, so the section is
  // present but empty.
  const json profile_or_empty = profile ? *profile : json::object();
  auto& sections = turn.context.sections;
  // Picks the sections and their order for each intent. Synthesis folds evidence and profile into
  // one section, whereas a profile question keeps them apart.
  switch (intent) {
    case AskIntent::ResourceRecommendation:
    case AskIntent::Search:
      sections = {evidence.section};
      break;
    case AskIntent::RecentActivity:
      sections = {recent_section};
      break;
    case AskIntent::UserProfile:
      sections = {{"User save profile", profile_or_empty}, evidence.section, recent_section};
      break;
    case AskIntent::Synthesis:
      sections = {{"Cross-save synthesis context for " + quoted_query,
                   json{{"evidence", evidence.items}, {"profile", profile_or_empty}}},
                  recent_section};
      break;
  }

  // Documents with at least one matching passage are preferred; if none has any, all retrieved
  // documents stand in. The pointers refer into passages, which must not change while they are in
  // use.
  std::vector<const store::ContextPassage*> candidates;
  for (const auto& p : passages)
    if (!p.passages.empty()) candidates.push_back(&p);
  if (candidates.empty())
    for (const auto& p : passages) candidates.push_back(&p);
  // Bookmarks and snippets are pushed in pairs, so index i in one belongs to index i in the other.
  // At most 8 documents are taken, each with its first passage or else its preview text.
  for (std::size_t i = 0; i < candidates.size() && i < 8; ++i) {
    const auto& p = *candidates[i];
    turn.context.bookmarks.push_back(p.document);
    turn.context.snippets.push_back(
        !p.passages.empty() ? p.passages.front() : util::str_field(p.document, "previewText").value_or(""));
  }
  // Retrieval was skipped for this intent, so the loop above added nothing and the newest saves,
  // up to 20, become the bookmarks that can be cited.
  if (intent == AskIntent::RecentActivity)
    for (const auto& b : newest) {
      turn.context.bookmarks.push_back(b);
      turn.context.snippets.push_back(util::str_field(b, "previewText").value_or(""));
    }
  turn.context.resources = ask::resources_from(passages);
  return turn;
}

}  // namespace

namespace {

// The recent turns: the session's stored messages, or the request's history.
std::vector<ai::ChatTurn> recent_turns(const SqliteStore& store, const AskRequest& request) {
  // A session id makes the stored messages the sole source: history sent along with it is ignored,
  // even if the session has no messages yet.
  if (!request.session_id) return request.history;
  std::vector<ai::ChatTurn> turns;
  for (const auto& dto : read_messages(store, *request.session_id))
    if (auto t = ask::stored_message_turn(dto)) turns.push_back(std::move(*t));
  // Keeps the last 8 usable turns, oldest first. With 11 turns the first 3 are dropped.
  if (turns.size() > 8) turns.erase(turns.begin(), turns.end() - 8);
  return turns;
}

// Writes the question, the answer and the session record in one transaction. The session record
// keeps the message counter, so turn indexes stay right however long the session and however
// many turns run at once.
void store_turn(const SqliteStore& store, const std::string& session_id, const std::string& question,
                const std::string& answer, const json& cards) {
  const std::string messages = kMessagesPrefix + session_id;
  store.upsert_records_planned(
      kSessions, session_id, messages, [&](const std::optional<json>& current, std::uint64_t live) {
        // The plan is worked out from the session record handed to the callback, not from one read
        // earlier, which is what keeps concurrent turns from reusing an index.
        const json* data = current ? member(*current, "data") : nullptr;
        // The store's live count is the starting point for a session without a usable
        // messageCount. A stored counter wins when it is a non-negative integer. With a count of
        // 4, the question gets index 4, the answer 5, and the new count is 6.
        std::uint64_t n = live;
        if (const auto counted = int64_of(data ? member(*data, "messageCount") : nullptr);
            counted && *counted >= 0)
          n = static_cast<std::uint64_t>(*counted);
        std::string title = question;
        // The first question names the session, and later turns keep the stored title. If a later
        // turn finds no title, its own question is used.
        if (n > 0)
          if (auto stored = data ? util::str_field(*data, "title") : std::nullopt) title = std::move(*stored);
        title = ai::truncate(title, 80);
        return std::vector<store::RecordWrite>{
            {messages, message_record(session_id, n, "user", question, json::array())},
            {messages, message_record(session_id, n + 1, "assistant", answer, cards)},
            {kSessions, json{{"documentId", session_id},
                             {"title", title},
                             {"data",
                              {{"id", session_id},
                               {"title", title},
                               {"summary", nullptr},
                               {"sourceFlow", "ask_mivo"},
                               {"messageCount", n + 2}}}}}};
      });
}

// Saves the reply under its idempotency key, then trims the collection. Standard exceptions are
// swallowed because the turn is already stored by now and the caller should still get its answer.
void keep_replay(const SqliteStore& store, const std::string& key, const json& reply) {
  try {
    store.upsert_record(kReplays, json{{"id", key}, {"data", reply}});
    const auto records = list(store, kReplays, 250);
    // Deletes whatever the listing returns after its first 200 entries; with 203 listed, the last
    // 3 go. Each deletion may fail alone without stopping the rest.
    for (std::size_t i = 200; i < records.size(); ++i)
      if (auto id = util::str_field(records[i], "documentId"))
        best_effort([&] { return store.delete_record(kReplays, *id); });
  } catch (const std::exception&) {
  }
}

// Stamps the offered memories as used: the last use and the use count change together.
void mark_used(const SqliteStore& store, const std::vector<std::pair<std::string, std::string>>& used) {
  // Read once, so all memories offered in the same turn carry the same time.
  const std::string time = store.clock().now_iso8601();
  for (const auto& memory : used) {
    const std::string& id = memory.first;
    best_effort([&] {
      return store.upsert_records_planned(
          kMemories, id, "", [&](const std::optional<json>& current, std::uint64_t) {
            std::vector<store::RecordWrite> writes;
            const json* data = current ? member(*current, "data") : nullptr;
            // A memory that was deleted while the model was answering yields no writes, so
            // stamping it does not bring it back.
            if (!current) return writes;
            json updated = data && data->is_object() ? *data : json::object();
            // A missing or non-integer count is treated as 0 and becomes 1. At INT64_MAX the count
            // stays put, as adding one would overflow.
            const auto uses = int64_of(member(updated, "uses")).value_or(0);
            updated["lastUsedAt"] = time;
            updated["uses"] = uses == INT64_MAX ? uses : uses + 1;
            writes.push_back({kMemories, json{{"id", id}, {"data", std::move(updated)}}});
            return writes;
          });
    });
  }
}

// What the first step of a question hands on: a replayed answer, or the turn and its prompt.
struct Prepared {
  // When set, the remaining fields are left at their defaults and must not be used.
  std::optional<json> replay;
  Turn turn;
  std::vector<std::string> memory_texts;
  std::vector<ai::ChatTurn> prompt;
};

// Store step: a replay, else the evidence and the prompt.
Prepared prepare_question(const AppState& state, const AskRequest& request,
                          const std::optional<std::string>& key) {
  const auto& store = *state.store;
  Prepared out;
  // The scan depth of 250 covers the 200 entries that keep_replay retains. Since key holds a value
  // here, a record without a documentId cannot match it. A hit returns before any evidence is
  // gathered.
  if (key)
    for (const auto& record : list(store, kReplays, 250))
      if (util::str_field(record, "documentId") == key && record.contains("data")) {
        out.replay = record["data"];
        return out;
      }
  out.turn = gather(state, request);
  // The texts are kept apart from the ids because the prompt and the later write-back need only
  // the text, while mark_used needs the ids.
  for (const auto& m : out.turn.memories) out.memory_texts.push_back(m.second);
  const auto recent = recent_turns(store, request);
  const ask::PromptInputs inputs{out.turn.plan,    request.message,  out.turn.context, recent,
                                 request.location, out.memory_texts, out.turn.profile};
  out.prompt = ask::build_ask_prompt(inputs);
  return out;
}

// Store step after the model answered: the reply, the stored turn, the replay and the memory uses.
json finish_question(const std::shared_ptr<const AppState>& state, const AskRequest& request,
                     const std::optional<std::string>& key, const Prepared& prepared, const std::string& url,
                     const std::string& completion) {
  const auto& store = *state->store;
  const Turn& turn = prepared.turn;
  ask::GeneratedAsk generated;
  // A completion that cannot be parsed does not fail the request: the answer and the chips are
  // then built from the evidence gathered earlier.
  if (auto parsed = ask::parse_ask_answer(completion, turn.plan)) {
    generated = std::move(*parsed);
  } else {
    generated.answer = ask::answer_from_context(request.message, turn.plan, turn.context);
    generated.chips = ask::chips_from_context(turn.plan, turn.context);
  }
  // Cites the bookmarks that the answer mentions, or all of the context's bookmarks when it
  // mentions none. The pointers stay valid because turn is const and outlives them.
  std::vector<const json*> cited;
  for (const auto& b : turn.context.bookmarks)
    if (ask::answer_mentions(generated.answer, b)) cited.push_back(&b);
  if (cited.empty())
    for (const auto& b : turn.context.bookmarks) cited.push_back(&b);
  json cards = json::array();
  for (const json* b : cited) cards.push_back(source_bookmark(*b));

  const std::string session_id = request.session_id.value_or(mivo_server_store::shaping::new_uuid());
  // Must run before the cards are moved into the reply below. It is not wrapped, so if it throws,
  // no replay is kept and no memory is marked as used.
  store_turn(store, session_id, request.message, generated.answer, cards);

  json chips = json::array();
  for (const auto& c : generated.chips) chips.push_back(c.to_json());
  const bool resources = turn.plan.intent == AskIntent::ResourceRecommendation;
  json reply{{"chips", std::move(chips)},
             {"intent", ask::wire_name(turn.plan.intent)},
             {"resources", resources ? json(turn.context.resources) : json::array()},
             {"response", generated.answer},
             {"sessionId", session_id},
             {"sourceBookmarks", std::move(cards)}};
  if (key) keep_replay(store, *key, reply);
  mark_used(store, turn.memories);
  spawn_memory_write_back(state, url, request.message, generated.answer, prepared.memory_texts);
  return reply;
}

// A "limit" or "offset" query value: unsigned decimal with an optional "+".
std::int64_t turn_order(const json& dto) {
  // A missing turnIndex, or one that does not fit a signed 64-bit integer, becomes the largest
  // value and so sorts after the numbered messages.
  return int64_of(member(dto, "turnIndex")).value_or(std::numeric_limits<std::int64_t>::max());
}

}  // namespace

// Turns the body into a request or a ready error. Only a missing question is rejected here once
// the body is a JSON object; an unusable session id, history or location is just left out.
std::variant<AskRequest, ServerApiError> AskRequest::parse(const envelope::RequestIds& ids,
                                                           std::string_view body) {
  auto parsed = json_object(ids, body);
  if (auto* error = std::get_if<ServerApiError>(&parsed)) return std::move(*error);
  const json& object = std::get<json>(parsed);
  AskRequest out;
  const json* message = member(object, "message");
  // The alternative key is tried only when no message member is found. A message that is found but
  // gives no text leads to the 400 below, even if a question is present.
  if (!message) message = member(object, "question");
  auto text = ask::trimmed_text(message);
  if (!text) return ServerApiError(ids, 400, "invalid_request", "message is required");
  out.message = std::move(*text);
  out.session_id = ask::trimmed_text(member(object, "sessionId"));
  if (const json* history = member(object, "chatHistory"); history && history->is_array()) {
    for (const auto& element : *history)
      if (auto turn = ask::history_turn(element)) out.history.push_back(std::move(*turn));
    // The cut comes after unusable elements are skipped, so they do not use up any of the 8
    // places. It matches the cap on stored turns.
    if (out.history.size() > 8) out.history.erase(out.history.begin(), out.history.end() - 8);
  }
  if (const json* location = member(object, "userLocation")) {
    std::string place;
    if (location->is_object()) {
      // Joins the parts that are present in this fixed order: a city of Oslo and a country of
      // Norway with no region give "Oslo, Norway".
      for (const char* key : {"city", "region", "country"})
        if (auto part = ask::trimmed_text(member(*location, key)))
          place += (place.empty() ? "" : ", ") + *part;
    } else if (location->is_string()) {
      place = std::string(text::trim(location->get_ref<const std::string&>()));
    }
    if (!place.empty()) out.location = ai::truncate(place, 160);
  }
  return out;
}

json message_record(const std::string& session_id, std::uint64_t turn_index, const std::string& role,
                    const std::string& text, const json& source_cards) {
  const std::string id = mivo_server_store::shaping::new_uuid();
  // The same new id is used for the record and inside its data, and the text is stored under both
  // text and content. Source cards that are not an array are replaced by an empty one.
  return json{{"documentId", id},
              {"data",
               {{"id", id},
                {"sessionId", session_id},
                {"role", role},
                {"text", text},
                {"content", text},
                {"turnIndex", turn_index},
                {"sourceBookmarks", source_cards.is_array() ? source_cards : json::array()},
                {"resources", json::array()},
                {"chips", json::array()}}}};
}

namespace {
// The record's own times overwrite those in the data; a time the record lacks leaves the data's
// value alone.
void copy_times(json& dto, const json& record) {
  for (const char* key : {"createdAt", "updatedAt"})
    if (const json* v = member(record, key)) dto[key] = *v;
}
}  // namespace

json message_dto(const json& record) {
  const json* data = member(record, "data");
  json dto = data ? *data : json::object();
  // Data that is not an object is returned unchanged, because times cannot be set on it by key.
  if (dto.is_object()) copy_times(dto, record);
  return dto;
}

json session_dto(const json& record) {
  const json* data = member(record, "data");
  json dto = data ? *data : json::object();
  if (!dto.is_object()) return dto;
  // Defaults fill only absent keys. A key that is present with a null value counts as present and
  // stays null.
  if (!dto.contains("id")) dto["id"] = copy_or_null(record, "documentId");
  if (!dto.contains("summary")) dto["summary"] = nullptr;
  if (!dto.contains("sourceFlow")) dto["sourceFlow"] = "ask_mivo";
  if (!dto.contains("messageCount")) dto["messageCount"] = 0;
  copy_times(dto, record);
  return dto;
}

json source_bookmark(const json& bookmark) {
  return json{{"id", copy_or_null(bookmark, "id")},
              {"title", ask::display_title(bookmark)},
              {"thumbnailUrl", copy_or_null(bookmark, "thumbnailUrl")},
              {"category", copy_or_null(bookmark, "category")}};
}

std::vector<json> read_messages(const SqliteStore& store, const std::string& session_id) {
  std::vector<json> dtos;
  // Reads at most 500 records of the session's own collection.
  for (const auto& record : list(store, kMessagesPrefix + session_id, 500))
    dtos.push_back(message_dto(record));
  // Puts the messages in conversation order whatever order the store lists them in. The sort is
  // stable, so messages with equal indexes keep their listing order.
  std::stable_sort(dtos.begin(), dtos.end(),
                   [](const json& a, const json& b) { return turn_order(a) < turn_order(b); });
  return dtos;
}

void spawn_memory_write_back(const std::shared_ptr<const AppState>& state, const std::string& url,
                             const std::string& question, const std::string& answer,
                             const std::vector<std::string>& memories) {
  // Most of the decision lies in this check on the question and answer; the existing memory texts
  // are handed over only if it passes.
  if (!mivo_server::memories::should_attempt_write_back(question, answer)) return;
  mivo_server::memories::run_write_back(state, url, question, answer, memories);
}

void ask(const ExchangePtr& ex, Respond respond) {
  const auto& endpoint = ex->state->config->ai_endpoint;
  // Checked before the body is parsed, so without an endpoint even a malformed request gets the
  // 503.
  if (!endpoint)
    return respond(ServerApiError(ex->ids, 503, "self_hosted_ai_unconfigured", kUnconfigured).to_response());
  auto parsed = AskRequest::parse(ex->ids, ex->request.body);
  if (auto* error = std::get_if<ServerApiError>(&parsed)) return respond(error->to_response());
  auto key = idempotency_key(ex->request);
  // Shared ownership lets the later callbacks read the request after this function has returned.
  auto request = std::make_shared<const AskRequest>(std::move(std::get<AskRequest>(parsed)));
  const std::string url = *endpoint + "/chat/completions";
  // Evidence from the store, the model's answer waited for on no thread, then the store again: a
  // slow model never holds a thread.
  store_step(
      ex, std::move(respond), [ex, key, request] { return prepare_question(*ex->state, *request, key); },
      [ex, key, request, url](Prepared prepared, Respond done) {
        // A replay ends the request here: no model call is made, and neither messages nor memory
        // uses are written again.
        if (prepared.replay) return done(ex->ids.data(std::move(*prepared.replay)));
        // The prompt is used by the model call and the rest by the final store step, so the
        // prepared turn must live until both are done.
        auto shared = std::make_shared<const Prepared>(std::move(prepared));
        model_call(
            ex, std::move(done), url, shared->prompt,
            [ex, key, request, url, shared](std::variant<ai::Completion, ai::AiError> answer,
                                            Respond reply_to) {
              // Nothing has been stored at this point, so a retry with the same key starts afresh
              // instead of replaying a failure.
              if (auto* error = std::get_if<ai::AiError>(&answer))
                return reply_to(
                    ServerApiError(ex->ids, 502, "self_hosted_ai_failed", error->what()).to_response());
              const auto& completion = std::get<ai::Completion>(answer);
              // Counted before the store step, so tokens spent are recorded even if saving the
              // turn then fails.
              ex->state->metrics->record_ai_usage(completion.prompt_tokens, completion.completion_tokens);
              store_call(
                  ex, std::move(reply_to),
                  [ex, key, request, url, shared, text = completion.text] {
                    return finish_question(ex->state, *request, key, *shared, url, text);
                  },
                  [ex](json reply) { return ex->ids.data(std::move(reply)); });
            });
      });
}

void list_sessions(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  const std::uint64_t limit = query_limit(query, 50, 100);
  const std::uint64_t offset = query_offset(query);
  // Paging reads from the start and skips in memory: offset 20 with limit 50 fetches 70 records
  // and returns those at 20 to 69. The test avoids wraparound in the sum, and the fetch is capped
  // at 500, so sessions beyond that cannot be reached.
  const std::uint64_t fetch =
      std::min<std::uint64_t>(offset > UINT64_MAX - limit ? UINT64_MAX : limit + offset, 500);
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, fetch] { return list(*store, kSessions, fetch); },
      [ex, limit, offset](std::vector<json> records) {
        json sessions = json::array();
        // An offset at or past the end gives an empty list, not an error. The size is tested
        // first, so a huge offset stops the loop before the sum matters.
        for (std::uint64_t i = offset; i < records.size() && i < offset + limit; ++i)
          sessions.push_back(session_dto(records[i]));
        return ex->ids.data_mirrored_status(200, "sessions", std::move(sessions));
      });
}

void list_messages(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  const std::string session_id = ex->params.at("session_id");
  store_call(
      ex, std::move(respond), [store, session_id] { return read_messages(*store, session_id); },
      [ex](std::vector<json> messages) {
        // An unknown session and one without messages look the same here, and both give a 404.
        if (messages.empty())
          return ServerApiError(ex->ids, 404, "chat_session_not_found", "No such chat session").to_response();
        return ex->ids.data_mirrored_status(200, "messages", json(std::move(messages)));
      });
}

}  // namespace mivo_server::routes::chat

namespace mivo_server::routes {

void add_chat_routes(RouteTable& t) {
  using namespace chat;
  t.add("POST", "/chat/ask", ask);
  t.add("GET", "/chat/sessions", list_sessions);
  // The placeholder name must match the one list_messages looks up in the route parameters.
  t.add("GET", "/chat/sessions/:session_id/messages", list_messages);
}

}  // namespace mivo_server::routes
