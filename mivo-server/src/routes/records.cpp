/*
 * Serves the stored-record routes: raw collections, plus typed views for notes, picks, reminders,
 * recent searches and plans. Where a collection name or body has to be checked, that comes first,
 * so a refusal goes out before the store is touched. The handler then gives store_call a store
 * operation and an answer function that turns its result into the response. Shared helpers take
 * the response callback by value and move it on, so a handler must refuse before that move. Typed
 * views are shaped on the way out by the _for_read functions, and defaults they fill are not
 * written back.
 */
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "mivo_base/unicode_case.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "routes/record_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::records {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

// Collections behind the typed routes. None of the names starts with kInternalPrefix, so the
// generic routes reach the same records, only without the typed read forms. Changing a value would
// leave records already stored under the old name out of the typed lists.
const std::string kNotes = "notes";
const std::string kPicks = "picks";
const std::string kPlans = "plans";
const std::string kReminders = "mivo.reminders";
const std::string kRecentSearches = "mivo.recentSearches";

// Filled by position, so the order cursor, limit, filters has to match the members of ListOptions.
store::ListOptions options_of(const ListQuery& q) { return {q.cursor, q.limit, q.filters}; }

// An explicit null counts as missing and is replaced. False, 0 and the empty string are values and
// stay as they are.
void fill(json& target, const std::string& name, const json& value) {
  const auto it = target.find(name);
  if (it == target.end() || it->is_null()) target[name] = value;
}

// Shared by patch and delete for an id that matched nothing in the collection.
ServerApiError not_found(const ExchangePtr& ex) {
  return ServerApiError(ex->ids, 404, "not_found", "Record not found");
}

using ReadForm = std::function<json(json, const std::string& now)>;

// The helpers every record route is built from; each runs one store call.
void list_collection(const ExchangePtr& ex, Respond respond, std::string collection,
                     std::function<http::Response(std::vector<json>)> answer) {
  // Only the items of the page survive here and the next cursor is dropped. Routes that report a
  // cursor, list_notes and list_generic, call the store themselves.
  auto store = ex->state->store;
  auto options = options_of(list_query(ex->query()));
  store_call(
      ex, std::move(respond),
      [store, collection = std::move(collection), options] {
        return store->list_records(collection, options).items;
      },
      std::move(answer));
}

void create_document(const ExchangePtr& ex, Respond respond, std::string collection, json document,
                     std::function<http::Response(json)> answer) {
  auto state = ex->state;
  // The key is taken from the request before the work is queued, so the store task runs on its own
  // copies of key and document.
  auto key = idempotency_key(ex->request);
  store_call(
      ex, std::move(respond),
      [state, collection = std::move(collection), document = std::move(document), key] {
        return create_with_key(*state, collection, document, key);
      },
      std::move(answer));
}

// Stores the body as the client sent it. Handlers that must check or add fields first, such as
// create_reminder, parse the body themselves and call create_document.
void create_from_body(const ExchangePtr& ex, Respond respond, std::string collection,
                      std::function<http::Response(json)> answer) {
  auto body = body_object(ex, respond);
  // body_object has already answered when it returns nothing; responding again here would answer
  // the request twice.
  if (!body) return;
  create_document(ex, std::move(respond), std::move(collection), std::move(*body), std::move(answer));
}

void patch_document(const ExchangePtr& ex, Respond respond, std::string collection, std::string id,
                    std::function<http::Response(json)> answer) {
  auto body = body_object(ex, respond);
  if (!body) return;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, collection = std::move(collection), id = std::move(id), patch = std::move(*body)] {
        return store->update_record(collection, id, patch);
      },
      [ex, answer = std::move(answer)](std::optional<json> patched) {
        // An empty result means there was no record to patch. It becomes a 404 here, so the answer
        // function only ever receives a real record and needs no check of its own.
        if (!patched) return not_found(ex).to_response();
        return answer(std::move(*patched));
      });
}

void delete_document(const ExchangePtr& ex, Respond respond, std::string collection, std::string id,
                     std::function<http::Response()> answer) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, collection = std::move(collection), id = std::move(id)] {
        return store->delete_record(collection, id);
      },
      [ex, answer = std::move(answer)](bool deleted) {
        // False from the store becomes a 404, which is why the answer function takes no argument:
        // it runs only after a delete that took place.
        if (!deleted) return not_found(ex).to_response();
        return answer();
      });
}

// The body of the typed deletes. Notes differ by answering with no content, and the generic route
// also names the collection.
http::Response mutation_success(const ExchangePtr& ex, const std::string& id) {
  return ex->ids.raw(200, json{{"success", true}, {"data", {{"id", id}, {"deleted", true}}}});
}

// Runs `then` with the local user's id: the profile's text "id", else "self-hosted".
void local_user_id(const ExchangePtr& ex, std::function<void(std::string)> then) {
  auto store = ex->state->store;
  ex->state->blocking->run(
      [store] { return store->local_profile(); },
      [then = std::move(then)](Outcome<json> outcome) {
        // This default stays in place when the profile read fails, when the profile is not an
        // object and when its id is not text. A profile problem therefore never turns a pick
        // request into an error.
        std::string id = "self-hosted";
        if (auto* profile = std::get_if<0>(&outcome))
          if (profile->is_object() && profile->contains("id") && (*profile)["id"].is_string())
            id = (*profile)["id"].get<std::string>();
        // Reached on every outcome. The caller's response depends on this call, so an early return
        // above it would leave the request unanswered.
        then(std::move(id));
      });
}

// Every read form of a list, in order.
json read_all(std::vector<json> records, const ReadForm& read, const std::string& now) {
  // One time is passed in for the whole list, so records that lack createdAt or updatedAt all show
  // the same moment instead of drifting apart within one answer.
  json out = json::array();
  for (auto& r : records) out.push_back(read(std::move(r), now));
  return out;
}

json recent_search_for_read(json record, const std::string& now) {
  return flatten_record(std::move(record), {{"query", ""}}, now);
}

// The name must be a parameter of the matched route: collection and document_id on the generic
// routes, id on the typed ones. The reference points into the exchange, so closures that run later
// hold a copy of the string.
const std::string& param(const ExchangePtr& ex, const char* name) { return ex->params.at(name); }

// True means the 400 has been sent and the caller must return at once. Only the start of the name
// is compared: __mivo_x is refused, mivo.reminders is not.
bool refuse_internal(const ExchangePtr& ex, const Respond& respond) {
  if (!text::starts_with(param(ex, "collection"), kInternalPrefix)) return false;
  respond(ServerApiError(ex->ids, 400, "invalid_request", "collection is reserved for internal use")
              .to_response());
  return true;
}

// Typed list answering {"data": [read forms]}.
void typed_list(const ExchangePtr& ex, Respond respond, const std::string& collection, ReadForm read) {
  list_collection(ex, std::move(respond), collection,
                  [ex, read = std::move(read)](std::vector<json> records) {
                    return ex->ids.data(read_all(std::move(records), read, ex->state->clock->now_iso8601()));
                  });
}

// The key is held as a bare pointer until the store call has finished, so it must outlive the
// request; callers pass string literals.
void typed_patch(const ExchangePtr& ex, Respond respond, const std::string& collection, const char* key,
                 ReadForm read) {
  patch_document(
      ex, std::move(respond), collection, param(ex, "id"), [ex, key, read = std::move(read)](json doc) {
        return ex->ids.data_mirrored_status(200, key, read(std::move(doc), ex->state->clock->now_iso8601()));
      });
}

void typed_delete(const ExchangePtr& ex, Respond respond, const std::string& collection) {
  // Copied because it is needed twice, by the store task and later by the answer, which repeats
  // the id from the path.
  const std::string id = param(ex, "id");
  delete_document(ex, std::move(respond), collection, id, [ex, id] { return mutation_success(ex, id); });
}

}  // namespace

}  // namespace mivo_server::routes::records

namespace mivo_server::routes {

// Borrows the callback and calls it only on failure. On success the caller still holds it unused
// and can move it on, so this has to run before respond is moved anywhere.
std::optional<nlohmann::json> body_object(const ExchangePtr& ex, const Respond& respond) {
  auto parsed = json_object(ex->ids, ex->request.body);
  if (auto* error = std::get_if<envelope::ServerApiError>(&parsed)) {
    respond(error->to_response());
    return std::nullopt;
  }
  // The value sits inside a local variant, so without the move the whole document would be copied
  // into the optional.
  return std::move(std::get<nlohmann::json>(parsed));
}

}  // namespace mivo_server::routes

namespace mivo_server::routes::records {

json create_with_key(const AppState& state, const std::string& collection, const json& document,
                     const std::optional<std::string>& key) {
  return state.store->upsert_record_once(collection, document, key);
}

// A field is taken from the top level first, then from data, then from the defaults. With
// {"title": null, "data": {"title": "A", "tags": null}} the title becomes A, and a tags default
// replaces the null that data supplied. Anything that is not an object is returned untouched, so
// callers that go on to add fields have to check for that.
json flatten_record(json record, const Defaults& defaults, const std::string& now) {
  if (!record.is_object()) return record;
  if (const auto data = record.find("data"); data != record.end() && data->is_object()) {
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): fill() writes into the record it is in
    const json copy = *data;
    for (const auto& [name, value] : copy.items()) fill(record, name, value);
  }
  for (const auto& [name, value] : defaults) fill(record, name, value);
  fill(record, "createdAt", now);
  fill(record, "updatedAt", now);
  // Runs after data has been raised, so a documentId found only inside data counts too. Unlike the
  // fills above, this overwrites: an id that differs from a text documentId is lost in the read
  // form.
  if (const auto doc = record.find("documentId"); doc != record.end() && doc->is_string())
    record["id"] = *doc;
  // Must come last, since the fields above are read out of it. It also removes a data value that
  // is not an object, which was never raised.
  record.erase("data");
  return record;
}

// A note stored with only a body reads back with an empty title, empty lists and pinned false, so
// readers need not test for absent fields.
json note_for_read(json record, const std::string& now) {
  return flatten_record(std::move(record),
                        {{"title", ""},
                         {"body", ""},
                         {"tags", json::array()},
                         {"properties", json::object()},
                         {"outgoingLinks", json::array()},
                         {"pinned", false}},
                        now);
}

json pick_for_read(json record, const std::string& local_user_id, const std::string& now) {
  json out = flatten_record(std::move(record),
                            {{"title", ""},
                             {"emoji", "\xE2\x9C\xA8"},
                             {"isPublic", false},
                             {"isSealed", false},
                             {"bookmarkIds", json::array()}},
                            now);
  // flatten_record passes non-objects through, and those have no fields to fill.
  if (out.is_object()) {
    const auto ids = out.find("bookmarkIds");
    // Counted after flattening, so ids that were nested under data are included. Three ids give an
    // itemCount of 3, and a bookmarkIds value that is not an array gives 0. An itemCount or userId
    // already in the record wins over the values computed here, because fill leaves it alone.
    const std::size_t count = ids != out.end() && ids->is_array() ? ids->size() : 0;
    fill(out, "itemCount", count);
    fill(out, "userId", local_user_id);
  }
  return out;
}

json plan_for_read(json record, const std::string& now) {
  return flatten_record(std::move(record),
                        {{"type", "custom"},
                         {"title", ""},
                         {"description", ""},
                         {"sourceBookmarkIds", json::array()},
                         {"content", json::object()}},
                        now);
}

json reminder_for_read(json record, const std::string& now) {
  return flatten_record(std::move(record), {{"task", ""}, {"status", "pending"}}, now);
}

// Derives a stable id from the text, so spellings that differ only in case or outer punctuation
// share one. "Best Pizza, NYC!" is lowered, mapped to best-pizza--nyc- and trimmed to
// q-best-pizza--nyc; the comma and the space each leave a hyphen, as runs are not collapsed.
// Different queries can meet in one id: "c" and "c++" both give q-c.
std::string recent_search_id(std::string_view query) {
  const std::string lowered = mivo_base::unicode_case::lower(query);
  const icu::UnicodeString lower =
      icu::UnicodeString::fromUTF8(icu::StringPiece(lowered.data(), static_cast<int32_t>(lowered.size())));
  icu::UnicodeString mapped;
  for (int32_t i = 0; i < lower.length();) {
    // Reads whole code points and steps by their UTF-16 length, 1 or 2, so a letter outside the
    // basic plane is tested as one character and not as two surrogates. The numeric type test also
    // keeps characters such as ½, which are not decimal digits.
    const UChar32 c = lower.char32At(i);
    mapped.append(u_isalpha(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
                          u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE
                      ? c
                      : static_cast<UChar32>('-'));
    i += U16_LENGTH(c);
  }
  std::string out;
  mapped.toUTF8String(out);
  // Trimming works on UTF-8 bytes, which is sound because a hyphen byte never occurs inside a
  // multi-byte character. For --a-b- the first kept index is 2 and the last is 4, so 3 bytes
  // remain: a-b. A query made only of symbols has nothing left and gets the bare prefix, so all
  // such queries share one id.
  const auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "q-";
  return "q-" + out.substr(first, out.find_last_not_of('-') - first + 1);
}

// Generic collection records.

// {"records": [...], "data": [...], "paging": {"nextCursor": the store's cursor or null}}.
void list_generic(const ExchangePtr& ex, Respond respond) {
  if (refuse_internal(ex, respond)) return;
  auto store = ex->state->store;
  auto options = options_of(list_query(ex->query()));
  store_call(
      ex, std::move(respond),
      [store, collection = param(ex, "collection"), options] {
        return store->list_records(collection, options);
      },
      [ex](store::Page page) {
        // Parentheses matter here: with braces the json library would read the vector as the
        // single element of an outer array.
        json records(std::move(page.items));
        // Elements of a braced list are evaluated left to right, so records is copied into the
        // first field before data takes it by move. Swapping the two fields as written would leave
        // records empty.
        json body{{"records", records},
                  {"data", std::move(records)},
                  {"paging", {{"nextCursor", page.next_cursor ? json(*page.next_cursor) : json(nullptr)}}}};
        ex->ids.stamp(body);
        return envelope::json_response(ex->ids, 200, body);
      });
}

void create_generic(const ExchangePtr& ex, Respond respond) {
  if (refuse_internal(ex, respond)) return;
  // The status is fixed at 201, so a repeated idempotency key, which yields the record of the
  // first use, is answered as a creation as well.
  create_from_body(ex, std::move(respond), param(ex, "collection"),
                   [ex](json doc) { return ex->ids.data_mirrored_status(201, "record", std::move(doc)); });
}

void patch_generic(const ExchangePtr& ex, Respond respond) {
  if (refuse_internal(ex, respond)) return;
  patch_document(ex, std::move(respond), param(ex, "collection"), param(ex, "document_id"),
                 [ex](json doc) { return ex->ids.data_mirrored_status(200, "record", std::move(doc)); });
}

void delete_generic(const ExchangePtr& ex, Respond respond) {
  if (refuse_internal(ex, respond)) return;
  const std::string collection = param(ex, "collection");
  const std::string id = param(ex, "document_id");
  delete_document(ex, std::move(respond), collection, id, [ex, collection, id] {
    return ex->ids.data(json{{"collection", collection}, {"documentId", id}, {"deleted", true}});
  });
}

// Notes.

void list_notes(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  auto options = options_of(list_query(ex->query()));
  store_call(
      ex, std::move(respond), [store, options] { return store->list_records(kNotes, options); },
      [ex](store::Page page) {
        std::vector<json> items;
        items.reserve(page.items.size());
        const std::string now = ex->state->clock->now_iso8601();
        for (auto& r : page.items) items.push_back(note_for_read(std::move(r), now));
        return ex->ids.items_paged(std::move(items), page.next_cursor);
      });
}

// Notes answer through data_status, without the extra mirrored key that picks, reminders and
// recent searches name.
void create_note(const ExchangePtr& ex, Respond respond) {
  create_from_body(ex, std::move(respond), kNotes, [ex](json doc) {
    return ex->ids.data_status(201, note_for_read(std::move(doc), ex->state->clock->now_iso8601()));
  });
}

void patch_note(const ExchangePtr& ex, Respond respond) {
  patch_document(ex, std::move(respond), kNotes, param(ex, "id"), [ex](json doc) {
    return ex->ids.data(note_for_read(std::move(doc), ex->state->clock->now_iso8601()));
  });
}

void delete_note(const ExchangePtr& ex, Respond respond) {
  delete_document(ex, std::move(respond), kNotes, param(ex, "id"), [ex] { return ex->ids.no_content(); });
}

// Picks: the read form names the local user, read after the record call.

void list_picks(const ExchangePtr& ex, Respond respond) {
  // The list needs the user before the records are read, because the read form runs synchronously
  // for each record and must already hold the id. The lambda is mutable so that it can move the
  // callback on.
  local_user_id(ex, [ex, respond = std::move(respond)](const std::string& user) mutable {
    typed_list(ex, std::move(respond), kPicks,
               [user](json r, const std::string& now) { return pick_for_read(std::move(r), user, now); });
  });
}

namespace {
// Stores through `write`, then reads the local user and answers the pick.
void with_pick_answer(const ExchangePtr& ex, Respond respond, unsigned status,
                      const std::function<void(Respond, std::function<http::Response(json)>)>& write) {
  // Carries the stored record from the answer function to the response callback, two closures that
  // run one after the other and share no other state.
  auto shared = std::make_shared<std::optional<json>>();
  Respond after = [ex, respond = std::move(respond), status, shared](http::Response r) {
    // Still empty when the record step never produced a pick: a refused body, a failed store call
    // or a 404. That response is passed on as it is, and the profile is not read.
    if (!shared->has_value()) return respond(std::move(r));
    local_user_id(ex, [ex, respond, status, shared](const std::string& user) {
      // The record is moved out of the shared slot, which is fine only because this callback runs
      // once per request.
      respond(ex->ids.data_mirrored_status(
          status, "pick", pick_for_read(std::move(**shared), user, ex->state->clock->now_iso8601())));
    });
  };
  write(std::move(after), [shared](json doc) {
    *shared = std::move(doc);
    // A placeholder. It reaches the callback above, which sees the filled slot, drops this
    // response and builds the real one.
    return http::Response{};
  });
}
}  // namespace

void create_pick(const ExchangePtr& ex, Respond respond) {
  with_pick_answer(ex, std::move(respond), 201, [ex](Respond r, std::function<http::Response(json)> keep) {
    create_from_body(ex, std::move(r), kPicks, std::move(keep));
  });
}

void patch_pick(const ExchangePtr& ex, Respond respond) {
  with_pick_answer(ex, std::move(respond), 200, [ex](Respond r, std::function<http::Response(json)> keep) {
    patch_document(ex, std::move(r), kPicks, param(ex, "id"), std::move(keep));
  });
}

void delete_pick(const ExchangePtr& ex, Respond respond) { typed_delete(ex, std::move(respond), kPicks); }

// Reminders.

void list_reminders(const ExchangePtr& ex, Respond respond) {
  typed_list(ex, std::move(respond), kReminders, reminder_for_read);
}

void create_reminder(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  // Written before storing, so the record itself carries a status and not only its read form. An
  // explicit null is left as sent and is shown as pending by reminder_for_read, unless data
  // supplies another value.
  if (!body->contains("status")) (*body)["status"] = "pending";
  create_document(ex, std::move(respond), kReminders, std::move(*body), [ex](json doc) {
    return ex->ids.data_mirrored_status(201, "reminder",
                                        reminder_for_read(std::move(doc), ex->state->clock->now_iso8601()));
  });
}

void patch_reminder(const ExchangePtr& ex, Respond respond) {
  typed_patch(ex, std::move(respond), kReminders, "reminder", reminder_for_read);
}

void delete_reminder(const ExchangePtr& ex, Respond respond) {
  typed_delete(ex, std::move(respond), kReminders);
}

// Recent searches.

void list_recent_searches(const ExchangePtr& ex, Respond respond) {
  typed_list(ex, std::move(respond), kRecentSearches, recent_search_for_read);
}

void create_recent_search(const ExchangePtr& ex, Respond respond) {
  auto body = body_object(ex, respond);
  if (!body) return;
  const auto query = body->find("query");
  // Only a text query at the top level counts; a missing, non-text or blank one is refused.
  // Trimming serves this check and the id alone, so the stored query keeps its outer spaces. The
  // view points into the body and is valid only until the body is moved.
  const std::string_view trimmed =
      query != body->end() && query->is_string() ? text::trim(query->get_ref<const std::string&>()) : "";
  if (trimmed.empty())
    return respond(ServerApiError(ex->ids, 400, "invalid_request", "query is required").to_response());
  // An id sent by the client is kept. Otherwise "Pizza" and " pizza " both get q-pizza, so
  // repeating a search addresses the same record instead of adding one.
  if (!body->contains("documentId")) (*body)["documentId"] = recent_search_id(trimmed);
  create_document(ex, std::move(respond), kRecentSearches, std::move(*body), [ex](json doc) {
    return ex->ids.data_mirrored_status(
        201, "recentSearch", recent_search_for_read(std::move(doc), ex->state->clock->now_iso8601()));
  });
}

void delete_recent_search(const ExchangePtr& ex, Respond respond) {
  typed_delete(ex, std::move(respond), kRecentSearches);
}

void delete_all_recent_searches(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store] {
        store::ListOptions all;
        all.limit = 10000;
        std::uint64_t count = 0;
        // The listing is complete before the first delete, so deleting does not shift the records
        // still to be visited.
        for (const auto& record : store->list_records(kRecentSearches, all).items) {
          // Stays empty for a record without a usable key, which is then skipped. id is tried only
          // when documentId is absent, not when it is present with a non-text value. The contains
          // checks must come first, as indexing a const json by a missing key is undefined.
          std::optional<std::string> key;
          if (record.contains("documentId")) {
            if (record["documentId"].is_string()) key = record["documentId"].get<std::string>();
          } else if (record.contains("id") && record["id"].is_string()) {
            key = record["id"].get<std::string>();
          }
          // Counts only deletes the store confirmed, so a record removed meanwhile by another
          // request is not included.
          if (key && store->delete_record(kRecentSearches, *key)) ++count;
        }
        return count;
      },
      [ex](std::uint64_t count) { return ex->ids.data(json{{"deletedCount", count}}); });
}

// Plans.

void list_plans(const ExchangePtr& ex, Respond respond) {
  typed_list(ex, std::move(respond), kPlans, plan_for_read);
}

// Answers without the mirrored plan key that patch_plan uses, so the two responses differ in
// shape.
void create_plan(const ExchangePtr& ex, Respond respond) {
  create_from_body(ex, std::move(respond), kPlans, [ex](json doc) {
    return ex->ids.data_status(201, plan_for_read(std::move(doc), ex->state->clock->now_iso8601()));
  });
}

void patch_plan(const ExchangePtr& ex, Respond respond) {
  typed_patch(ex, std::move(respond), kPlans, "plan", plan_for_read);
}

void delete_plan(const ExchangePtr& ex, Respond respond) { typed_delete(ex, std::move(respond), kPlans); }

}  // namespace mivo_server::routes::records

namespace mivo_server::routes {

// Handlers look parameters up by the names in these patterns, so renaming :id or :document_id
// means changing the matching param calls too. On /recent-searches a DELETE without an id runs the
// bulk delete.
void add_record_routes(RouteTable& t) {
  using namespace records;
  t.add("GET", "/collections/:collection/records", list_generic);
  t.add("POST", "/collections/:collection/records", create_generic);
  t.add("PATCH", "/collections/:collection/records/:document_id", patch_generic);
  t.add("DELETE", "/collections/:collection/records/:document_id", delete_generic);
  t.add("GET", "/notes", list_notes);
  t.add("POST", "/notes", create_note);
  t.add("PATCH", "/notes/:id", patch_note);
  t.add("DELETE", "/notes/:id", delete_note);
  t.add("GET", "/picks", list_picks);
  t.add("POST", "/picks", create_pick);
  t.add("PATCH", "/picks/:id", patch_pick);
  t.add("DELETE", "/picks/:id", delete_pick);
  t.add("GET", "/reminders", list_reminders);
  t.add("POST", "/reminders", create_reminder);
  t.add("PATCH", "/reminders/:id", patch_reminder);
  t.add("DELETE", "/reminders/:id", delete_reminder);
  t.add("GET", "/recent-searches", list_recent_searches);
  t.add("POST", "/recent-searches", create_recent_search);
  t.add("DELETE", "/recent-searches", delete_all_recent_searches);
  t.add("DELETE", "/recent-searches/:id", delete_recent_search);
  t.add("GET", "/plans", list_plans);
  t.add("POST", "/plans", create_plan);
  t.add("PATCH", "/plans/:id", patch_plan);
  t.add("DELETE", "/plans/:id", delete_plan);
}

}  // namespace mivo_server::routes
