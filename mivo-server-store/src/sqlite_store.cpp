/*
 * Serves the service layer's storage calls from the store library: it checks and shapes the JSON,
 * passes the write on, turns rows into pages and maps library errors to StoreServiceError. Paged
 * lists ask for one row more than the page holds; that row only tells whether a next cursor is
 * due. Updates hand the store a callback that derives the new document from the live row, so patch
 * and time stamp rest on what is stored. Writes stamped ahead of the store call hold
 * begin_write(), which changes_since depends on to hand out positions that miss no row.
 */
#include "mivo_server_store/sqlite_store.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "mivo_server_store/index.hpp"
#include "mivo_server_store/json_depth.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/time.hpp"
#include "unicode.hpp"

namespace mivo_server_store::sqlite {
namespace {

namespace lib = mivo_server_store::store;
namespace t = mivo_server_store::time;
using lib::ServerStoreError;
using service::StoreServiceError;

constexpr const char* kNotObject = "document must be a JSON object";
// The profile and the media metadata are kept as ordinary records under these names.
// hidden_collection spells the same names out to keep them from the change feed, so both places
// must change together.
constexpr const char* kProfileCollection = "__mivo_profile";
constexpr const char* kMediaMetaCollection = "__mivo_media_meta";
constexpr std::uint64_t kU32Max = 4294967295ULL;
// The most rows of a list page read at once, on the caller's thread (an event loop).
constexpr std::uint64_t kAtOnceRows = 100;
constexpr const char* kIfUpdatedAt = "ifUpdatedAt";
constexpr const char* kChangedElsewhere = "The record was changed since the given updatedAt";

// The patch's optional precondition "ifUpdatedAt": the ISO 8601 time the writer last read.
std::optional<double> precondition_time(const Json& patch) {
  const auto it = patch.find(kIfUpdatedAt);
  if (it == patch.end() || it->is_null()) return std::nullopt;
  // A missing or null member means no precondition. Any other value that is not a readable time is
  // refused: ignoring it would let the write through without the check the writer asked for.
  const std::optional<double> parsed =
      it->is_string() ? t::parse_iso8601(it->get<std::string>()) : std::nullopt;
  if (!parsed) throw StoreServiceError::invalid("ifUpdatedAt must be an ISO 8601 time");
  return parsed;
}

// Separates what the caller can act on (not found, conflict, invalid input) from the rest.
// Variants not listed here, SQL and JSON failures among them, become storage errors.
StoreServiceError convert(const ServerStoreError& e) {
  using V = ServerStoreError::Variant;
  switch (e.variant()) {
    case V::NotFound:
      return StoreServiceError::not_found(e.what());
    case V::StaleWrite:
      return StoreServiceError::conflict(e.what());
    case V::NotAnObject:
    case V::MediaShaMismatch:
    case V::MediaSizeMismatch:
    case V::MediaState:
      return StoreServiceError::invalid(e.what());
    default:
      return StoreServiceError::storage(e.what());
  }
}

// Runs a store library call, converting its failure.
template <class F>
auto call(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const ServerStoreError& e) {
    // Only ServerStoreError is converted; another exception type leaves call() unchanged.
    throw convert(e);
  }
}

// Page sizes go through plus_one and then clamp_u32. plus_one stops at the largest value, where a
// wrap to 0 would ask for no rows; clamp_u32 turns 4294967296 into 4294967295 instead of cutting
// it to 0.
std::uint32_t clamp_u32(std::uint64_t v) { return static_cast<std::uint32_t>(std::min(v, kU32Max)); }
std::uint64_t plus_one(std::uint64_t v) { return v == UINT64_MAX ? v : v + 1; }

// A key that is blank after trimming counts as no key at all, so requests that send only spaces
// are not taken for repeats of one another.
std::optional<std::string> trimmed_key(const std::optional<std::string>& key) {
  if (!key) return std::nullopt;
  std::string trimmed = mivo_server_store::unicode::trim(*key);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Runs a store library delete: true when it deleted, false when there was nothing live to delete.
template <class F>
bool deleted(F&& f) {
  try {
    f();
    return true;
  } catch (const ServerStoreError& e) {
    if (e.variant() == ServerStoreError::Variant::NotFound) return false;
    throw convert(e);
  }
}

// A decimal floating-point number filling the whole text.
std::optional<double> parse_decimal(std::string_view text) {
  // strtod also reads hexadecimal numbers, so a text with an x is refused first. The copy below
  // gives strtod the terminating zero that a string_view lacks, and the comparison with `end`
  // refuses trailing characters such as in "12ab".
  if (text.empty() || text.find_first_of("xX") != std::string_view::npos) return std::nullopt;
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// "<prefix><seconds>" or "<prefix><seconds>:<id>"; the id breaks ties between rows of one time.
struct Cursor {
  std::optional<double> before;
  std::optional<std::string> id;
};

Cursor parse_cursor(const std::optional<std::string>& cursor, std::string_view prefix) {
  // A cursor with another prefix, or without a readable number, gives an empty Cursor: the list
  // then starts from its first page and reports no error.
  if (!cursor || cursor->compare(0, prefix.size(), prefix) != 0) return {};
  std::string_view rest = std::string_view(*cursor).substr(prefix.size());
  std::optional<std::string> id;
  // Splits at the first colon, so an id may contain colons itself: after the prefix, "17.5:a:b"
  // gives the time 17.5 and the id "a:b".
  if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
    id = std::string(rest.substr(colon + 1));
    rest = rest.substr(0, colon);
  }
  const auto before = parse_decimal(rest);
  if (!before) return {};
  return {before, std::move(id)};
}

// The counterpart of parse_cursor. The id goes last because it may hold any characters, while the
// number before it must be free of colons.
std::string make_cursor(std::string_view prefix, double seconds, const std::string& id) {
  return std::string(prefix) + t::decimal_seconds(seconds) + ":" + id;
}

Json object_or_empty(const std::optional<lib::RecordRow>& row) {
  return row ? row->document : Json::object();
}

const std::string* string_member(const Json& doc, const char* key) {
  if (!doc.is_object()) return nullptr;
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::uint64_t> non_negative_integer(const Json& doc, const char* key) {
  if (!doc.is_object()) return std::nullopt;
  auto it = doc.find(key);
  if (it == doc.end()) return std::nullopt;
  // is_number_integer() is also true for unsigned values, so the unsigned case comes first; a
  // value above the signed 64-bit range would otherwise be read as a negative number. A
  // floating-point 3.0 is not accepted as an integer.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint32_t> dimension(const Json& doc, const char* key) {
  const auto v = non_negative_integer(doc, key);
  // Values beyond 32 bits are not a size anyone can render: absent rather than wrapped.
  if (!v || *v > kU32Max) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// The store keeps times as seconds in a double and the service uses whole milliseconds; an absent
// time stays absent.
service::Device to_device(const lib::DeviceRow& r) {
  auto ms = [](const std::optional<double>& s) -> std::optional<std::int64_t> {
    if (!s) return std::nullopt;
    return t::to_millis(*s);
  };
  return {r.id,
          r.name,
          r.platform,
          r.token_hash,
          r.relay_token_hash,
          t::to_millis(r.created_at),
          ms(r.last_seen_at),
          ms(r.revoked_at)};
}

// Reciprocal-rank fusion: total of 1/(rank+60) over the lists, then best rank, then first sight.
template <class Id>
std::vector<Id> fuse_by_rank(const std::vector<Id>& first, const std::vector<Id>& second) {
  // With the lists A, B and B, C the totals are A = 1/61 = 0.0164, B = 1/62 + 1/61 = 0.0325 and C
  // = 1/62 = 0.0161, so the order is B, A, C: an id found by both lists rises above one that leads
  // a single list.
  struct Score {
    double total = 0;
    std::uint64_t best = UINT64_MAX;
    std::uint64_t seen = 0;
  };
  std::unordered_map<Id, Score> scores;
  std::vector<Id> order;
  std::uint64_t seen = 0;
  for (const auto* list : {&first, &second}) {
    std::uint64_t rank = 0;
    for (const auto& id : *list) {
      ++rank;
      auto [it, fresh] = scores.try_emplace(id);
      if (fresh) {
        it->second.seen = ++seen;
        order.push_back(id);
      }
      // An id repeated within one list would be scored once for each place, so the searches drop
      // repeated bookmarks from the vector hits before fusing.
      it->second.total += 1.0 / (static_cast<double>(rank) + 60.0);
      it->second.best = std::min(it->second.best, rank);
    }
  }
  std::sort(order.begin(), order.end(), [&](const Id& a, const Id& b) {
    const Score& x = scores.at(a);
    const Score& y = scores.at(b);
    if (x.total != y.total) return x.total > y.total;
    if (x.best != y.best) return x.best < y.best;
    // `seen` is different for each id, so the order is fully determined. The heads of both lists
    // tie on total and best rank, and the head of the first list then goes first.
    return x.seen < y.seen;
  });
  return order;
}

// With no wanted value every document passes. With one, a document whose member is missing or not
// a string fails.
bool member_equals(const Json& doc, const char* key, const std::optional<std::string>& wanted) {
  if (!wanted) return true;
  const auto* s = string_member(doc, key);
  return s && *s == *wanted;
}

}  // namespace

std::string stamp_at(double stored, double now) {
  // While the clock is not behind the row, its time is used. The rest handles a clock that reads
  // earlier than the stored time, where using it would move updatedAt backwards.
  if (now >= stored) return t::format_iso8601(now);
  // The first whole millisecond not before `stored`, counted in the same representation the store
  // keeps (milliseconds over 1000), so an instant the store wrote is never moved on by a rounding.
  auto millis = std::llround(stored * 1000.0);
  // llround may round down to before `stored`. For 10.0004 it gives 10000, which is 10.000 and too
  // early, so the result becomes 10.001.
  if (static_cast<double>(millis) / 1000.0 < stored) ++millis;
  return t::format_iso8601(static_cast<double>(millis) / 1000.0);
}

std::string write_stamp(double stored, const t::Clock& clock) { return stamp_at(stored, clock.now_epoch()); }

namespace {

// A write stamp strictly after `stored`, so that every change is a new version for "ifUpdatedAt".
std::string later_stamp(double stored, const t::Clock& clock) {
  std::string stamp = write_stamp(stored, clock);
  // Half a millisecond is the tolerance update_record compares with, so a stamp closer than that
  // would pass for the old version. With both times at 5.000 the stamp is not far enough ahead,
  // and the line below gives 5.001.
  if (const auto parsed = t::parse_iso8601(stamp); parsed && *parsed >= stored + 0.0005) return stamp;
  return t::format_iso8601(std::floor(stored * 1000.0 + 0.5) / 1000.0 + 0.001);
}

}  // namespace

// ---- bookmarks ----

namespace {

// One list page of live bookmarks, newest first: the rows `fetch(batch, cursor)` gives, those with the
// filtered category (when filtered), limited, and the cursor of the page after.
template <class Row, class Fetch, class Category>
std::pair<std::vector<Row>, std::optional<std::string>> recent_page(const service::ListOptions& options,
                                                                    const Fetch& fetch,
                                                                    const Category& category_of) {
  // One more than the page: with a limit of 2 and matching rows a, b and c, the page is a and b,
  // and c shows that another page exists.
  const std::uint64_t want = plus_one(options.limit);
  const std::uint32_t batch = clamp_u32(want);
  std::optional<std::string> category;
  if (auto it = options.filters.find("category"); it != options.filters.end()) category = it->second;
  Cursor cursor = parse_cursor(options.cursor, "created:");
  std::vector<Row> selected;
  for (;;) {
    std::vector<Row> rows = call([&] { return fetch(batch, cursor); });
    for (auto& row : rows) {
      // Moves on for rejected rows too. If it stayed at the last row kept, a batch without a match
      // would be fetched again and again.
      cursor = {row.created_at, row.id};
      if (!category || category_of(row) == category) {
        selected.push_back(std::move(row));
        // The rest of the batch may be dropped: the next page's cursor is made from the last row
        // kept, not from `cursor`.
        if (selected.size() >= want) break;
      }
    }
    // A batch shorter than asked for means there are no more rows. Without a category no row is
    // rejected, so a single batch is enough; further batches only replace rows the filter took
    // out.
    if (rows.size() < batch || selected.size() >= want || !category) break;
  }
  std::optional<std::string> next;
  // Cuts the extra row off before the cursor is made, so that row opens the next page. With a
  // limit of 0 nothing is left to point at and no cursor is given.
  if (selected.size() > options.limit) {
    selected.resize(options.limit);
    if (!selected.empty()) next = make_cursor("created:", selected.back().created_at, selected.back().id);
  }
  return {std::move(selected), std::move(next)};
}

std::optional<std::string> category_of(const Json& document) {
  const auto* s = string_member(document, "category");
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// A stored bookmark text parsed as the store reads documents; text that does not parse fails as it does.
Json parsed(const lib::BookmarkText& row) {
  try {
    return json_depth::parse_bounded(row.document, json_depth::kStoredLimit);
  } catch (const std::exception& e) {
    throw convert(ServerStoreError::sql(std::string("invalid column 1: ") + e.what()));
  }
}

Json parsed(std::string_view document) {
  try {
    return json_depth::parse_bounded(document, json_depth::kStoredLimit);
  } catch (const std::exception& e) {
    throw convert(ServerStoreError::sql(std::string("invalid column 1: ") + e.what()));
  }
}

// The row's document in its read form, as compact JSON text.
std::string read_form(lib::BookmarkText&& row, const std::string& now) {
  // Text already in its read form is handed on without parsing. Other text is parsed and given its
  // defaults, and bytes that are not valid UTF-8 are replaced on output where dump() would
  // otherwise throw.
  if (row.read_form) return std::move(row.document);
  return shaping::normalize_bookmark_for_read(parsed(row), now)
      .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// read_form() appended to `out`; `text` is the row's document when it was read already.
void append_read_form(const lib::BookmarkTextView& row, const std::string& now, std::string& out,
                      std::optional<std::string> text) {
  // Three cases: ready text not read yet is appended straight to `out`; ready text that the
  // category filter already read is reused; anything else is parsed and completed, and is read
  // first if the filter has not done so.
  if (row.read_form && !text) return row.document.append_to(out);
  if (row.read_form) {
    out += *text;
    return;
  }
  if (!text) row.document.append_to(text.emplace());
  out += shaping::normalize_bookmark_for_read(parsed(*text), now)
             .dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

service::Page SqliteStore::list_bookmarks(const service::ListOptions& options) const {
  // The items are the documents as stored. The text variants below add the read defaults, this one
  // does not.
  auto [rows, next] = recent_page<lib::DocumentRow>(
      options,
      [&](std::uint32_t batch, const Cursor& cursor) {
        return store_->recent_bookmarks(batch, cursor.before, cursor.id);
      },
      [](const lib::DocumentRow& row) { return category_of(row.document); });
  service::Page page;
  page.next_cursor = std::move(next);
  page.items.reserve(rows.size());
  for (auto& row : rows) page.items.push_back(std::move(row.document));
  return page;
}

service::TextPage SqliteStore::list_bookmark_texts(const service::ListOptions& options,
                                                   const std::string& now) const {
  auto [rows, next] = recent_page<lib::BookmarkText>(
      options,
      [&](std::uint32_t batch, const Cursor& cursor) {
        return store_->recent_bookmark_texts(batch, cursor.before, cursor.id);
      },
      [](const lib::BookmarkText& row) { return category_of(parsed(row)); });
  service::TextPage page;
  page.next_cursor = std::move(next);
  page.items.reserve(rows.size());
  // Only the rows left after the extra one was cut off are turned into their read form, so none is
  // parsed and completed just to be thrown away.
  for (auto& row : rows) page.items.push_back(read_form(std::move(row), now));
  return page;
}

std::optional<std::string> SqliteStore::append_bookmark_texts(const service::ListOptions& options,
                                                              const std::string& now,
                                                              std::string& out) const {
  return append_texts(options, now, out, false).page;
}

service::AppendedPage SqliteStore::append_bookmark_texts_at_once(const service::ListOptions& options,
                                                                 const std::string& now,
                                                                 std::string& out) const {
  return append_texts(options, now, out, true);
}

// Appends the page's texts to `out` separated by commas, without enclosing brackets. An empty
// result means that the page was not produced at once and must be read the other way; {true, no
// cursor} means a complete last page.
service::AppendedPage SqliteStore::append_texts(const service::ListOptions& options, const std::string& now,
                                                std::string& out, bool at_once) const {
  // A page read at once is one batch: a filter may need more.
  if (at_once && (!options.filters.empty() || options.limit > kAtOnceRows)) return {};
  // The extra row ends the walk and is not appended. It only sets `more`.
  const std::uint32_t batch = clamp_u32(plus_one(options.limit));
  std::optional<std::string> category;
  if (auto it = options.filters.find("category"); it != options.filters.end()) category = it->second;
  Cursor cursor = parse_cursor(options.cursor, "created:");
  // Room for the page at the size the last one had a text: growing the answer would copy it.
  const std::size_t start = out.size();
  // The estimate counts at most 1000 texts, so a huge limit does not reserve a huge buffer up
  // front; beyond that the string grows as it is filled.
  out.reserve(start + std::min<std::uint64_t>(options.limit, 1000) * (text_bytes_hint_.load() + 64));
  std::uint64_t kept = 0;
  bool more = false;
  Cursor last_kept;
  const auto visit = [&](const lib::BookmarkTextView& row) {
    // Set before the filter, so the next batch continues after a rejected row too.
    cursor = {row.created_at, std::string(row.id)};
    std::optional<std::string> text;
    if (category) {
      row.document.append_to(text.emplace());
      // True goes on to the next row. The row is not counted, so the page can still fill up from
      // later ones.
      if (category_of(parsed(*text)) != category) return true;
    }
    // Checked after the filter, so `more` is set only by a row that would really appear on the
    // next page.
    if (kept == options.limit) {
      more = true;  // a row past the page: there is a next one
      return false;
    }
    if (kept > 0) out += ',';
    append_read_form(row, now, out, std::move(text));
    ++kept;
    // `cursor` also moves on to the extra row. The next page must start after the last text
    // written, or that extra row would be left out of both pages.
    last_kept = cursor;
    return true;
  };
  for (;;) {
    std::uint32_t handed = 0;
    if (at_once) {
      const auto read = call([&] {
        return store_->visit_recent_bookmark_texts_at_once(batch, cursor.before, cursor.id, visit);
      });
      if (!read) return {};
      handed = *read;
    } else {
      handed =
          call([&] { return store_->visit_recent_bookmark_texts(batch, cursor.before, cursor.id, visit); });
    }
    // Stops when the page is known to have a successor, when the rows ran out, or when there is no
    // filter, since one batch then covers the page and its extra row.
    if (more || handed < batch || !category) break;
  }
  // The average size of a text on this page, kept for the next call's reservation. An empty page
  // leaves the last value and avoids a division by zero.
  if (kept > 0) text_bytes_hint_.store((out.size() - start) / kept);
  // With a limit of 0 there can be more rows but no last kept one, so `last_kept` must not be
  // read.
  if (!more || kept == 0) return {true, std::nullopt};
  return {true, make_cursor("created:", *last_kept.before, *last_kept.id)};
}

std::optional<std::string> SqliteStore::bookmark_text(const std::string& id, const std::string& now) const {
  auto row = call([&] { return store_->bookmark_text(id); });
  if (!row) return std::nullopt;
  return read_form(std::move(*row), now);
}

service::Page SqliteStore::recent_bookmarks(const service::ListOptions& options) const {
  return list_bookmarks(options);
}

std::vector<Json> SqliteStore::all_bookmarks(std::uint64_t max) const {
  std::vector<Json> out;
  visit_bookmarks(max, [&out](Json&& document) { out.push_back(std::move(document)); });
  return out;
}

std::uint64_t SqliteStore::visit_bookmarks(std::uint64_t max,
                                           const std::function<void(Json&&)>& visit) const {
  std::uint64_t visited = 0;
  if (max == 0) return visited;
  service::ListOptions options;
  for (;;) {
    // The last page shrinks to what is still wanted: a maximum of 450 is read as 200, 200 and 50.
    // The subtraction cannot wrap, because the loop returns once `visited` reaches `max`.
    options.limit = std::min<std::uint64_t>(max - visited, 200);
    service::Page page = list_bookmarks(options);
    const bool empty = page.items.empty();
    for (auto& item : page.items) {
      visit(std::move(item));
      ++visited;
    }
    if (empty || !page.next_cursor || visited >= max) return visited;
    options.cursor = std::move(page.next_cursor);
  }
}

std::optional<Json> SqliteStore::get_bookmark(const std::string& id) const {
  auto row = call([&] { return store_->bookmark(id); });
  if (!row) return std::nullopt;
  return std::move(row->document);
}

Json SqliteStore::create_bookmark(const Json& document,
                                  const std::optional<std::string>& idempotency_key) const {
  if (!document.is_object()) throw StoreServiceError::invalid(kNotObject);
  const auto key = trimmed_key(idempotency_key);
  if (key) {
    const auto known = call([&] { return store_->idempotent_document_id("bookmarks", *key); });
    if (known) {
      // A known key answers with the bookmark it made before. When that bookmark can no longer be
      // read, the code goes on and creates a new one.
      if (auto row = call([&] { return store_->bookmark(*known); })) return std::move(row->document);
    }
  }
  // Taken before the clock is read. While it is held, the feed horizon stays at or before the time
  // stamped here, so a reader of changes_since cannot be sent past this write before it commits.
  const auto in_flight = store_->begin_write();
  Json shaped = shaping::shape_bookmark(document, clock().now_iso8601());
  const auto* id_text = string_member(shaped, "id");
  // shape_bookmark gives an object a string id in every case, so the empty fallback is not reached
  // from here.
  const std::string id = id_text ? *id_text : std::string();
  std::optional<std::pair<std::string, std::string>> remember;
  if (key) remember.emplace("bookmarks", *key);
  return call([&] { return store_->put_bookmark(id, shaped, remember); }).document;
}

std::optional<Json> SqliteStore::update_bookmark(const std::string& id, const Json& patch) const {
  if (!patch.is_object()) throw StoreServiceError::invalid(kNotObject);
  auto row = call([&] {
    // The patch is applied to the row the store passes in, not to a copy read earlier, so members
    // that someone else changed in the meantime keep their new values unless the patch names them.
    return store_->update_bookmark(id, [&](const lib::DocumentRow& live) -> std::optional<Json> {
      Json document = live.document;
      shaping::patch_bookmark(document, id, patch, write_stamp(live.updated_at, clock()));
      return document;
    });
  });
  if (!row) return std::nullopt;
  return std::move(row->document);
}

bool SqliteStore::delete_bookmark(const std::string& id) const {
  // False means there was nothing live to delete; other failures are thrown.
  return deleted([&] { store_->delete_bookmark(id); });
}

// ---- day dumps ----

service::Page SqliteStore::list_days(const service::ListOptions& options) const {
  // Days are paged by their key alone: the cursor is a bare dayKey without prefix or time, and it
  // is passed to the store unparsed.
  const std::uint32_t n = clamp_u32(plus_one(options.limit));
  auto rows = call([&] { return store_->recent_days(n, options.cursor); });
  service::Page page;
  for (auto& row : rows) page.items.push_back(std::move(row.document));
  if (page.items.size() > options.limit) {
    page.items.resize(options.limit);
    if (!page.items.empty()) {
      if (const auto* key = string_member(page.items.back(), "dayKey")) page.next_cursor = *key;
    }
  }
  return page;
}

std::optional<Json> SqliteStore::get_day(const std::string& day_key) const {
  auto row = call([&] { return store_->day(day_key); });
  if (!row) return std::nullopt;
  return std::move(row->document);
}

namespace {
// The document to store for an ensured day that lacks the day defaults (a new or revived day).
std::optional<Json> completed_day(const lib::DayDump& row, const std::string& timezone, double now) {
  const Json& stored = row.document;
  // No value tells the store that the day needs no new document. It is complete when it is an
  // object that has a status and no deletedAt, so ensuring an existing day again does not change
  // its updatedAt.
  if (stored.is_object() && !stored.contains("deletedAt") && stored.contains("status")) return std::nullopt;
  Json document = stored;
  if (document.is_object()) {
    // The step's own instant: a day created now answers one time as its creation and its update.
    const std::string stamp = stamp_at(row.updated_at, now);
    const Json defaults = shaping::new_day(row.day_key, timezone, stamp);
    for (const auto& [key, value] : defaults.items()) {
      // Only absent members are filled, so a revived day keeps its own timezone, status and
      // creation time.
      if (!document.contains(key)) document[key] = value;
    }
    // Without this the revived day would still be marked as deleted, and the check at the top
    // would rewrite it on each call.
    document.erase("deletedAt");
    document["updatedAt"] = stamp;
  }
  return document;
}

lib::ServerStore::DayItemsWritten put_day_items(const lib::ServerStore& store, const std::string& day_key,
                                                const std::string& timezone,
                                                const std::vector<lib::ServerStore::DayItemWrite>& items) {
  return call([&] {
    // Ensures the day and writes its items in one store call. The callback completes the day's
    // document; an empty list of items only ensures the day, which is how ensure_day uses it.
    return store.put_day_items(
        day_key, timezone,
        [&](const lib::DayDump& row, double now) { return completed_day(row, timezone, now); }, items);
  });
}
}  // namespace

Json SqliteStore::ensure_day(const std::string& day_key, const std::string& timezone) const {
  return put_day_items(*store_, day_key, timezone, {}).day.document;
}

std::optional<Json> SqliteStore::update_day(const std::string& day_key, const Json& patch) const {
  if (!patch.is_object()) throw StoreServiceError::invalid(kNotObject);
  auto row = call([&] {
    return store_->update_day(
        day_key, [&](const lib::DayDump& live) -> std::optional<std::pair<std::string, Json>> {
          Json document = live.document;
          shaping::patch_day(document, day_key, patch, write_stamp(live.updated_at, clock()));
          // The timezone is also stored beside the document. It follows the patched document, and
          // the stored one stays when the document holds no string there.
          const auto* tz = string_member(document, "timezone");
          std::string timezone = tz ? *tz : live.timezone;
          return std::make_pair(std::move(timezone), std::move(document));
        });
  });
  if (!row) return std::nullopt;
  return std::move(row->document);
}

bool SqliteStore::delete_day(const std::string& day_key) const {
  return deleted([&] { store_->delete_day(day_key); });
}

std::vector<Json> SqliteStore::list_day_items(const std::string& day_key) const {
  // The largest count the store takes, so in effect all items of the day; this list has no cursor.
  auto rows = call([&] { return store_->day_items(day_key, static_cast<std::uint32_t>(kU32Max)); });
  std::vector<Json> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(std::move(row.document));
  return out;
}

namespace {
std::string item_kind(const Json& doc) {
  // shape_day_item has already set an absent kind to "text", so for a new item the other two
  // answers apply only when its kind is present but not a string.
  if (const auto* k = string_member(doc, "kind")) return *k;
  if (const auto* k = string_member(doc, "type")) return *k;
  return "note";
}
}  // namespace

namespace {
lib::ServerStore::DayItemWrite day_item_write(const Json& document, const std::string& day_key,
                                              const std::string& now, const std::optional<std::string>& key) {
  // Only prepares a write. create_day_items prepares all elements before it calls the store, so
  // one bad element in the list stops the whole request with nothing written.
  if (!document.is_object()) throw StoreServiceError::invalid(kNotObject);
  Json shaped = shaping::shape_day_item(document, day_key, now);
  const auto* id_text = string_member(shaped, "id");
  std::optional<std::string> media;
  if (const auto* m = string_member(shaped, "mediaObjectId")) media = *m;
  std::optional<lib::ServerStore::IdempotencyKey> remember;
  // The scope includes the day, so the same key used on another day does not count as a repeat.
  if (key) remember.emplace("day_items:" + day_key, *key);
  // The order in this list matters: braces are evaluated from left to right, so the id and the
  // kind are copied out of `shaped` before it is moved. `id_text` points into it.
  return {id_text ? *id_text : std::string(), item_kind(shaped), std::move(media), std::move(shaped),
          std::move(remember)};
}
}  // namespace

Json SqliteStore::create_day_item(const std::string& day_key, const Json& document,
                                  const std::optional<std::string>& idempotency_key) const {
  const auto in_flight = store_->begin_write();
  auto write = day_item_write(document, day_key, clock().now_iso8601(), trimmed_key(idempotency_key));
  // completed_day uses "UTC" only when the day's document has no timezone yet; an existing day
  // keeps its own.
  return std::move(put_day_items(*store_, day_key, "UTC", {std::move(write)}).items.front().document);
}

std::vector<Json> SqliteStore::create_day_items(const std::string& day_key, const std::string& timezone,
                                                const std::vector<Json>& documents,
                                                const std::optional<std::string>& idempotency_key) const {
  const auto key = trimmed_key(idempotency_key);
  const auto in_flight = store_->begin_write();
  // One time for the whole request, so all its items carry the same createdAt unless they brought
  // their own.
  const std::string now = clock().now_iso8601();
  std::vector<lib::ServerStore::DayItemWrite> writes;
  writes.reserve(documents.size());
  for (std::size_t i = 0; i < documents.size(); ++i) {
    std::optional<std::string> element_key;
    // Each element gets a key of its own: "k" with three documents gives "k#0", "k#1" and "k#2". A
    // repeated request must therefore send its documents in the same order to be recognised.
    if (key) element_key = *key + "#" + std::to_string(i);
    writes.push_back(day_item_write(documents[i], day_key, now, element_key));
  }
  auto written = put_day_items(*store_, day_key, timezone, writes);
  std::vector<Json> out;
  out.reserve(written.items.size());
  for (auto& item : written.items) out.push_back(std::move(item.document));
  return out;
}

std::optional<Json> SqliteStore::update_day_item(const std::string& day_key, const std::string& item_id,
                                                 const Json& patch) const {
  if (!patch.is_object()) throw StoreServiceError::invalid(kNotObject);
  bool other_day = false;
  auto item = call([&] {
    return store_->update_day_item(
        item_id, [&](const lib::DayDumpItem& live) -> std::optional<lib::ServerStore::DayItemChange> {
          // An item that belongs to another day is treated as not found. The flag settles the
          // answer whatever the store returns after the callback declined to change anything.
          if (live.day_key != day_key) {
            other_day = true;
            return std::nullopt;
          }
          Json document = live.document;
          shaping::patch_day_item(document, item_id, patch, write_stamp(live.updated_at, clock()));
          std::optional<std::string> media = live.media_object_id;
          if (const auto* m = string_member(document, "mediaObjectId")) media = *m;
          std::string kind = item_kind(document);
          return lib::ServerStore::DayItemChange{std::move(kind), std::move(media), std::move(document)};
        });
  });
  if (!item || other_day) return std::nullopt;
  return std::move(item->document);
}

bool SqliteStore::delete_day_item(const std::string& day_key, const std::string& item_id) const {
  auto item = call([&] { return store_->day_item(item_id); });
  // The item is looked up first, because the delete takes the item id alone and would not notice a
  // wrong day.
  if (!item || item->day_key != day_key) return false;
  return deleted([&] { store_->delete_day_item(item_id); });
}

// ---- records ----

service::Page SqliteStore::list_records(const std::string& collection,
                                        const service::ListOptions& options) const {
  // Records are paged by their update time, so a cursor from a list paged by creation time does
  // not fit here and starts the list over.
  const Cursor cursor = parse_cursor(options.cursor, "updated:");
  auto rows = call([&] {
    return store_->list_records(collection, clamp_u32(plus_one(options.limit)), cursor.before, cursor.id);
  });
  service::Page page;
  if (rows.size() > options.limit) {
    rows.resize(options.limit);
    if (!rows.empty())
      page.next_cursor = make_cursor("updated:", rows.back().updated_at, rows.back().document_id);
  }
  for (auto& row : rows) page.items.push_back(std::move(row.document));
  return page;
}

Json SqliteStore::upsert_record(const std::string& collection, const Json& request) const {
  if (!request.is_object()) throw StoreServiceError::invalid(kNotObject);
  return upsert_record_once(collection, request, std::nullopt);
}

std::optional<Json> SqliteStore::update_record(const std::string& collection, const std::string& document_id,
                                               const Json& patch) const {
  if (!patch.is_object()) throw StoreServiceError::invalid(kNotObject);
  // Read before the store is called, so a malformed precondition fails without touching the
  // record.
  const std::optional<double> expected = precondition_time(patch);
  Json changes = patch;
  // patch_record copies members it does not know into the record's data, so the precondition would
  // be stored there if it stayed in the patch.
  changes.erase(kIfUpdatedAt);
  auto row = call([&] {
    return store_->update_record(
        collection, document_id, [&](const lib::RecordRow& live) -> std::optional<Json> {
          // Checked in the write's transaction: nothing falls between.
          if (expected && std::fabs(*expected - live.updated_at) >= 0.0005)
            throw StoreServiceError::conflict(kChangedElsewhere);
          Json document = live.document;
          // later_stamp, not write_stamp: two updates within one millisecond must get different
          // times, or a writer holding the first would not notice the second.
          shaping::patch_record(document, changes, later_stamp(live.updated_at, clock()));
          return document;
        });
  });
  if (!row) return std::nullopt;
  return std::move(row->document);
}

bool SqliteStore::delete_record(const std::string& collection, const std::string& document_id) const {
  return deleted([&] { store_->delete_record(collection, document_id); });
}

Json SqliteStore::local_profile() const {
  auto row = call([&] { return store_->record(kProfileCollection, "local"); });
  if (row) return std::move(row->document);
  // The default profile is only returned, not stored. Until a profile is written, each call
  // therefore answers with the current time as its createdAt.
  return shaping::default_profile(clock().now_iso8601());
}

Json SqliteStore::put_local_profile(const Json& document) const {
  if (!document.is_object()) throw StoreServiceError::invalid(kNotObject);
  const auto in_flight = store_->begin_write();
  // The given document replaces the stored profile whole. Members it leaves out are neither kept
  // from the old profile nor filled from the defaults.
  Json copy = document;
  copy["updatedAt"] = clock().now_iso8601();
  return call([&] { return store_->put_record(kProfileCollection, "local", copy); }).document;
}

Json SqliteStore::modify_local_profile(const std::function<Json(Json)>& change) const {
  return call([&] {
           // The change runs inside the store's callback on the stored profile, or on the default
           // one when none exists yet, so it builds on the current state. No idempotency key is
           // passed.
           return store_->put_record_once(
               kProfileCollection, "local", std::nullopt, [&](const std::optional<lib::RecordRow>& stored) {
                 Json profile =
                     change(stored ? stored->document : shaping::default_profile(clock().now_iso8601()));
                 if (!profile.is_object()) throw StoreServiceError::invalid(kNotObject);
                 profile["updatedAt"] = clock().now_iso8601();
                 return profile;
               });
         })
      .document;
}

Json SqliteStore::upsert_record_once(const std::string& collection, const Json& request,
                                     const std::optional<std::string>& idempotency_key) const {
  if (!request.is_object()) throw StoreServiceError::invalid(kNotObject);
  // Resolved once and outside the callback: a request without an id draws a random one, and the
  // record's key and its document must carry the same value.
  const std::string id = shaping::record_document_id(request);
  std::optional<lib::ServerStore::IdempotencyKey> key;
  // The scope includes the collection, so one key may be used in several collections without being
  // taken for a repeat.
  if (const auto k = trimmed_key(idempotency_key)) key.emplace("records:" + collection, *k);
  const auto in_flight = store_->begin_write();
  const std::string now = clock().now_iso8601();
  return call([&] {
           return store_->put_record_once(
               collection, id, key, [&](const std::optional<lib::RecordRow>& live) {
                 // A new record takes the time read before the store call. An existing one is
                 // stamped relative to its own updatedAt, so a clock that runs behind does not
                 // move it back.
                 if (!live) return shaping::new_record(collection, id, request, now);
                 Json document = live->document;
                 shaping::upsert_into_record(document, request, write_stamp(live->updated_at, clock()));
                 return document;
               });
         })
      .document;
}

std::vector<Json> SqliteStore::upsert_records_planned(const std::string& collection,
                                                      const std::string& document_id,
                                                      const std::string& count_collection,
                                                      const service::RecordPlanner& plan) const {
  auto rows = call([&] {
    // The planner sees the current document and a count for `count_collection` and answers with
    // the writes to make. The callback turns each of them into a full document, and the store
    // receives them together in one list.
    return store_->put_records_planned(
        collection, document_id, count_collection,
        [&](const std::optional<lib::RecordRow>& current, std::uint64_t count,
            const lib::RecordReader& read) {
          std::optional<Json> current_document;
          if (current) current_document = current->document;
          std::vector<lib::RecordPut> puts;
          for (const auto& write : plan(current_document, count)) {
            // Thrown while the list is still being built, so none of the planned writes has been
            // handed to the store by then.
            if (!write.document.is_object()) throw StoreServiceError::invalid(kNotObject);
            const std::string id = shaping::record_document_id(write.document);
            Json document;
            // The same rule as in upsert_record_once: an existing record keeps its members and
            // gets new data, and a missing one is created.
            if (auto row = read(write.collection, id)) {
              document = std::move(row->document);
              shaping::upsert_into_record(document, write.document, write_stamp(row->updated_at, clock()));
            } else {
              document = shaping::new_record(write.collection, id, write.document, clock().now_iso8601());
            }
            puts.push_back({write.collection, id, std::move(document)});
          }
          return puts;
        });
  });
  std::vector<Json> out;
  for (auto& row : rows) out.push_back(std::move(row.document));
  return out;
}

// ---- custom collections ----

service::Page SqliteStore::list_custom_collections(const service::ListOptions& options) const {
  const Cursor cursor = parse_cursor(options.cursor, "created:");
  auto rows = call([&] {
    return store_->custom_collections(clamp_u32(plus_one(options.limit)), cursor.before, cursor.id);
  });
  service::Page page;
  if (rows.size() > options.limit) {
    rows.resize(options.limit);
    if (!rows.empty()) page.next_cursor = make_cursor("created:", rows.back().created_at, rows.back().id);
  }
  page.items.reserve(rows.size());
  for (auto& row : rows) page.items.push_back(shaping::normalize_custom_collection(std::move(row.document)));
  return page;
}

Json SqliteStore::create_custom_collection(const Json& document,
                                           const std::optional<std::string>& idempotency_key) const {
  if (!document.is_object()) throw StoreServiceError::invalid(kNotObject);
  const auto in_flight = store_->begin_write();
  Json shaped = shaping::shape_custom_collection(document, clock().now_iso8601());
  const auto* id_text = string_member(shaped, "id");
  const std::string id = id_text ? *id_text : std::string();
  std::optional<lib::ServerStore::IdempotencyKey> key;
  if (const auto k = trimmed_key(idempotency_key)) key.emplace("custom-collections", *k);
  // The answer gets the same defaults as a list does, because the row returned for a known key may
  // be an older document without them.
  return shaping::normalize_custom_collection(
      call([&] { return store_->put_custom_collection_once(id, shaped, key); }).document);
}

std::optional<Json> SqliteStore::delete_custom_collection(const std::string& id) const {
  auto existing = call([&] { return store_->custom_collection(id); });
  // Read before the delete, since the answer must name a version. The placeholder 1 for a missing
  // collection does not matter when the delete then reports that nothing was found.
  const std::int64_t version = existing ? lib::collection_version(existing->document) : 1;
  try {
    store_->delete_custom_collection(id);
  } catch (const ServerStoreError& e) {
    if (e.variant() == ServerStoreError::Variant::NotFound) return std::nullopt;
    throw convert(e);
  }
  return Json{{"id", id}, {"deleted", true}, {"version", version}};
}

service::Page SqliteStore::list_custom_collection_items(const std::string& collection_id,
                                                        const service::ListOptions& options) const {
  // Without this check a missing collection would look like an empty one.
  if (!call([&] { return store_->custom_collection(collection_id); })) {
    throw StoreServiceError::not_found("Collection not found");
  }
  // "position:<n>": the page starts at the member at that position.
  std::uint32_t offset = 0;
  if (options.cursor && options.cursor->starts_with("position:")) {
    const std::string_view digits = std::string_view(*options.cursor).substr(9);
    std::uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
    // The digits must fill the text and fit 32 bits. "position:12x" or a number too large leaves
    // the offset at 0, which is the first page.
    if (error == std::errc() && end == digits.data() + digits.size()) offset = parsed;
  }
  auto items = call(
      [&] { return store_->collection_items(collection_id, clamp_u32(plus_one(options.limit)), offset); });
  service::Page page;
  if (items.size() > options.limit) {
    items.resize(options.limit);
    // Added in 64 bits so the sum cannot wrap. With an offset of 20, a limit of 10 and 11 rows
    // read, the next page starts at "position:30".
    page.next_cursor = "position:" + std::to_string(std::uint64_t{offset} + items.size());
  }
  page.items.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // A bookmark that is not found is shown as null and its membership stays listed, so the
    // positions still agree with the offsets the cursor counts in.
    auto bookmark = call([&] { return store_->bookmark(item.bookmark_id); });
    page.items.push_back(shaping::collection_membership(
        collection_id + ":" + item.bookmark_id, collection_id, item.bookmark_id,
        t::format_iso8601(item.created_at), offset + i, bookmark ? bookmark->document : Json(nullptr)));
  }
  return page;
}

Json SqliteStore::add_custom_collection_items(const std::string& collection_id,
                                              const std::vector<std::string>& bookmark_ids,
                                              std::optional<std::uint64_t> expected_version) const {
  using Outcome = lib::ServerStore::AddOutcome;
  // Kept in an optional so that it can be released as soon as the write is done. Listing the whole
  // collection further down would otherwise hold back the change feed for that long.
  std::optional<lib::WritesInFlight::Write> in_flight(store_->begin_write());
  auto [outcome, result] = call([&] {
    return store_->add_collection_items_versioned(collection_id, bookmark_ids, expected_version,
                                                  clock().now_iso8601());
  });
  in_flight.reset();
  // Both refusals are handled before `result` is read below.
  if (outcome == Outcome::CollectionMissing) throw StoreServiceError::not_found("Collection not found");
  if (outcome == Outcome::VersionMismatch) {
    throw StoreServiceError::conflict("This collection changed since you loaded it. Refresh and try again.");
  }
  Json changed = Json::array();
  std::unordered_set<std::string> listed;
  for (const auto& id : result->changed) {
    // The store may name a bookmark more than once; the first mention decides its place.
    if (listed.insert(id).second) changed.push_back(id);
  }
  service::ListOptions all;
  all.limit = kU32Max;
  Json items = list_custom_collection_items(collection_id, all).items;
  return shaping::membership_mutation(result->collection.document, items, changed);
}

// ---- change feed ----

namespace {

// These rows are still read by the feed. Their content is left out, but their times count towards
// the position handed to the client.
bool hidden_collection(const std::string& name) {
  return name == "__mivo_profile" || name == "__mivo_chat_idempotency" || name == "__mivo_media_meta";
}

Json collection_item_entry(const lib::CollectionItem& item) {
  Json entry = {{"collectionId", item.collection_id},
                {"bookmarkId", item.bookmark_id},
                {"position", std::isfinite(item.position) ? Json(item.position) : Json(nullptr)},
                {"createdAt", t::format_iso8601(item.created_at)},
                {"updatedAt", t::format_iso8601(item.updated_at)}};
  if (item.deleted_at) entry["deletedAt"] = t::format_iso8601(*item.deleted_at);
  return entry;
}

// An entry without a value is a row that moves the feed's position but is not sent.
struct Entry {
  std::int64_t ms;
  std::optional<Json> value;
};

}  // namespace

Json media_change_entry(const lib::MediaObject& m) {
  Json entry = {
      {"id", m.id},
      {"role", m.role},
      {"mimeType", m.mime_type ? Json(*m.mime_type) : Json(nullptr)},
      {"sizeBytes", m.size_bytes ? Json(static_cast<std::uint64_t>(std::max<std::int64_t>(*m.size_bytes, 0)))
                                 : Json(nullptr)},
      {"sha256", m.sha256 ? Json(*m.sha256) : Json(nullptr)},
      {"status", std::string(lib::media_status_text(m.status))},
      {"createdAt", t::format_iso8601(m.created_at)},
      {"updatedAt", t::format_iso8601(m.updated_at)}};
  if (m.deleted_at) entry["deletedAt"] = t::format_iso8601(*m.deleted_at);
  return entry;
}

service::ChangeSet SqliteStore::changes_since(std::int64_t since_ms, std::uint64_t limit) const {
  // Reads seven families of rows from the same start and answers with one position for all of
  // them. No page ends inside a millisecond, and the position does not pass the point where a cut
  // family stopped, so rows may be sent twice but are not skipped.
  limit = std::max<std::uint64_t>(limit, 1);  // callers clamp; 0 would leave no row to page by
  // The clock's time, or earlier while a write stamped before it may still commit: the next feed
  // from the position handed out reads that write's rows.
  const std::int64_t horizon_ms = store_->feed_horizon();
  const std::uint32_t fetch = clamp_u32(plus_one(limit));
  const double since_s = static_cast<double>(since_ms) / 1000.0;
  std::optional<std::int64_t> max_last;
  std::optional<std::int64_t> min_cut;
  service::ChangeSet out;

  // Reads one family: `read` fetches rows from a time on, `to_entry` turns a row into its
  // millisecond and content, and `target` receives the content.
  auto family = [&](std::vector<Json>& target, auto read, auto to_entry) {
    auto turn = [&](auto rows) {
      std::vector<Entry> entries;
      entries.reserve(rows.size());
      for (auto& row : rows) entries.push_back(to_entry(row));
      return entries;
    };
    std::vector<Entry> page = turn(call([&] { return read(since_s, fetch); }));
    const bool cut = page.size() > limit;
    if (cut) {
      const std::int64_t boundary = page[limit - 1].ms;
      // With a limit of 2 and rows at 5, 6 and 7 the page ends cleanly after 6. With 5, 6 and 6
      // the cut would fall inside millisecond 6, and a position of 7 would lose the third row.
      if (page[limit].ms != boundary) {
        page.resize(limit);
      } else {
        // Takes out the rows at the boundary and after it. The boundary's rows are then read again
        // in full and appended, so the page may come out longer than the limit.
        page.erase(std::remove_if(page.begin(), page.end(), [&](const Entry& e) { return e.ms >= boundary; }),
                   page.end());
        // Every row of the boundary's millisecond, read in growing pages from it until a page ends
        // past it: the cost follows the rows of that millisecond, not those after it.
        std::vector<Entry> again;
        for (std::uint64_t want = 2 * std::uint64_t{fetch};; want *= 2) {
          const std::uint32_t n = clamp_u32(want);
          again = turn(call([&] { return read(static_cast<double>(boundary) / 1000.0, n); }));
          // Done when the rows ran out, when the last one lies past the boundary, or when the page
          // size cannot grow any further.
          if (again.size() < n || again.back().ms != boundary || n == kU32Max) break;
        }
        for (auto& e : again) {
          // Rows after the boundary belong to a later page.
          if (e.ms != boundary) break;
          page.push_back(std::move(e));
        }
      }
    }
    if (!page.empty()) {
      const std::int64_t last = page.back().ms;
      max_last = max_last ? std::max(*max_last, last) : last;
      // The earliest point at which any cut family stopped. It limits the common position even
      // when other families were read to their end.
      if (cut) min_cut = min_cut ? std::min(*min_cut, last) : last;
    }
    for (auto& e : page) {
      if (e.value) target.push_back(std::move(*e.value));
    }
  };
  auto doc_entry = [](auto& row) { return Entry{t::to_millis(row.updated_at), std::move(row.document)}; };

  family(
      out.bookmarks, [&](double s, std::uint32_t n) { return store_->bookmarks_changed_since(s, n); },
      doc_entry);
  family(out.days, [&](double s, std::uint32_t n) { return store_->days_changed_since(s, n); }, doc_entry);
  family(
      out.day_items, [&](double s, std::uint32_t n) { return store_->day_items_changed_since(s, n); },
      doc_entry);
  family(
      out.records, [&](double s, std::uint32_t n) { return store_->records_changed_since(s, n); },
      [](lib::RecordRow& row) {
        // The time is kept for hidden records as well. A page made up of hidden rows alone would
        // otherwise leave the position where it was, and the client would read the same page for
        // ever.
        Entry e{t::to_millis(row.updated_at), std::nullopt};
        if (!hidden_collection(row.collection)) e.value = std::move(row.document);
        return e;
      });
  family(
      out.custom_collections,
      [&](double s, std::uint32_t n) { return store_->custom_collections_changed_since(s, n); }, doc_entry);
  family(
      out.collection_items,
      [&](double s, std::uint32_t n) { return store_->collection_items_changed_since(s, n); },
      [](lib::CollectionItem& item) {
        return Entry{t::to_millis(item.updated_at), collection_item_entry(item)};
      });
  family(
      out.media_objects, [&](double s, std::uint32_t n) { return store_->media_objects_changed_since(s, n); },
      [](lib::MediaObject& m) { return Entry{t::to_millis(m.updated_at), media_change_entry(m)}; });

  // One past the last row, because a read includes the rows at its start time, but not past the
  // horizon. With the horizon at 1000, a last row at 900 and a family cut at 500, base is 901 and
  // then 501.
  std::int64_t base = max_last ? std::min(horizon_ms, *max_last + 1) : since_ms;
  if (min_cut && *min_cut + 1 < base) base = *min_cut + 1;
  // The horizon can lie before the position the client came with; the position does not go back.
  out.next_since = std::max(base, since_ms);
  return out;
}

// ---- media ----

namespace {

service::MediaObjectRecord media_record(const lib::MediaObject& object, const Json& meta) {
  service::MediaObjectRecord r;
  r.id = object.id;
  r.status = object.status;
  r.mime_type = object.mime_type.value_or("application/octet-stream");
  // An unknown size and a negative one both become 0, so the conversion to unsigned cannot yield a
  // huge number.
  r.size_bytes =
      object.size_bytes ? static_cast<std::uint64_t>(std::max<std::int64_t>(*object.size_bytes, 0)) : 0;
  const auto* visibility = string_member(meta, "visibility");
  r.visibility = visibility ? *visibility : "private";
  if (const auto* b = string_member(meta, "bookmarkId")) r.bookmark_id = *b;
  // The slot from the metadata wins. Otherwise the role serves as the slot, except for
  // "attachment", which create_media_object stores when no role was given.
  if (const auto* s = string_member(meta, "slot")) {
    r.slot = *s;
  } else if (object.role != "attachment") {
    r.slot = object.role;
  }
  r.width = dimension(meta, "width");
  r.height = dimension(meta, "height");
  r.duration_ms = non_negative_integer(meta, "durationMs");
  r.created_at = t::format_iso8601(object.created_at);
  r.updated_at = t::format_iso8601(object.updated_at);
  return r;
}

}  // namespace

service::MediaObjectRecord SqliteStore::create_media_object(const service::NewMediaObject& input) const {
  const std::string id = shaping::new_uuid();
  const std::string role = input.role.value_or("attachment");
  // The media row is reserved first and its metadata is stored as a record under the same id.
  // media_record later joins the two.
  call([&] { return store_->begin_upload(id, role, input.mime_type, input.size_bytes, std::nullopt); });
  std::optional<lib::WritesInFlight::Write> in_flight(store_->begin_write());
  Json meta = {{"visibility", input.visibility},
               {"bookmarkId", input.bookmark_id ? Json(*input.bookmark_id) : Json(nullptr)},
               {"slot", input.role ? Json(*input.role) : Json(nullptr)},
               {"width", nullptr},
               {"height", nullptr},
               {"durationMs", nullptr},
               {"updatedAt", clock().now_iso8601()}};
  call([&] { return store_->put_record(kMediaMetaCollection, id, meta); });
  // Released once the metadata is stored; the reads that follow stamp nothing.
  in_flight.reset();
  auto object = call([&] { return store_->media_object(id); });
  if (!object) throw StoreServiceError::storage("media object vanished after reservation");
  return media_record(*object,
                      object_or_empty(call([&] { return store_->record(kMediaMetaCollection, id); })));
}

std::optional<service::MediaObjectRecord> SqliteStore::get_media_object(const std::string& id) const {
  auto object = call([&] { return store_->media_object(id); });
  if (!object) return std::nullopt;
  return media_record(*object,
                      object_or_empty(call([&] { return store_->record(kMediaMetaCollection, id); })));
}

void SqliteStore::write_media_blob(const std::string& id, const service::Bytes& bytes) const {
  auto object = call([&] { return store_->media_object(id); });
  if (!object) throw StoreServiceError::not_found("Media was not found");
  // Bytes may be staged only while the object is pending; after that its content is settled.
  if (object->status != service::MediaStatus::Pending)
    throw StoreServiceError::invalid("Media has already been finalized");
  const auto path = store_->staging_path(id);
  // A digest remembered for bytes staged earlier would not describe the ones written now, so it is
  // dropped before the file is touched.
  store_->forget_staged_digest(id);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, and a full disk may show up only then, so the stream is checked
  // after the close. The same check catches a file that could not be opened.
  out.close();
  if (!out)
    throw StoreServiceError::storage("staging write failed: " + std::generic_category().message(errno));
}

std::filesystem::path SqliteStore::new_upload_spool() const {
  // Staged names come from media ids; this prefix never does, so a spool meets no staged upload.
  return store_->staging_path("upload-spool-" + shaping::new_uuid());
}

void SqliteStore::stage_media_file(const std::string& id, const std::filesystem::path& spool,
                                   const std::optional<service::SpoolDigest>& digest) const {
  auto object = call([&] { return store_->media_object(id); });
  if (!object) throw StoreServiceError::not_found("Media was not found");
  if (object->status != service::MediaStatus::Pending)
    throw StoreServiceError::invalid("Media has already been finalized");
  std::optional<std::pair<std::string, std::uint64_t>> known;
  if (digest) known.emplace(digest->sha256, digest->size);
  // stage_upload reports failure through an error code, so it is checked here and not left to
  // call().
  if (const auto ec = store_->stage_upload(id, spool, known))
    throw StoreServiceError::storage("staging write failed: " + ec.message());
}

std::optional<service::MediaBlobFile> SqliteStore::open_media_blob(const std::string& id) const {
  std::filesystem::path path;
  try {
    path = store_->read_path(id);
  } catch (const ServerStoreError& e) {
    // An object that is unknown and one whose state does not allow reading both mean that there is
    // no blob. convert() would report the second as invalid input.
    if (e.variant() == ServerStoreError::Variant::NotFound ||
        e.variant() == ServerStoreError::Variant::MediaState) {
      return std::nullopt;
    }
    throw convert(e);
  }
  return service::MediaBlobFile::open(path);
}

std::optional<service::Bytes> SqliteStore::read_media_blob(const std::string& id) const {
  auto file = open_media_blob(id);
  if (!file) return std::nullopt;
  // One read of the whole file, sized up front.
  service::Bytes bytes(static_cast<std::size_t>(file->size()));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto n = file->read(reinterpret_cast<char*>(bytes.data()) + filled, bytes.size() - filled);
    // A read may return less than asked for, hence the loop. Zero bytes before the buffer is full
    // means the file is shorter than its size said, and returning the buffer would pass off its
    // zero-filled rest as content.
    if (n == 0) throw StoreServiceError::storage("blob read failed: read error");
    filled += n;
  }
  return bytes;
}

service::MediaObjectRecord SqliteStore::finalize_media_object(
    const std::string& id, const service::MediaFinalizeInput& input) const {
  // The blob is finalized before its metadata changes, so a failure here leaves the metadata as it
  // was.
  auto object = call([&] { return store_->finalize_upload(id); });
  const auto in_flight = store_->begin_write();
  Json meta = object_or_empty(call([&] { return store_->record(kMediaMetaCollection, id); }));
  if (meta.is_object()) {
    if (input.bookmark_id) meta["bookmarkId"] = *input.bookmark_id;
    if (input.slot) meta["slot"] = *input.slot;
    if (input.client_metadata) {
      // Client metadata replaces all three values together: one that sends only width 800 sets
      // height and durationMs to null. With no client metadata the stored values stay.
      for (const char* key : {"durationMs", "width", "height"}) {
        const Json& m = *input.client_metadata;
        auto it = m.is_object() ? m.find(key) : m.end();
        meta[key] = m.is_object() && it != m.end() ? *it : Json(nullptr);
      }
    }
    meta["updatedAt"] = clock().now_iso8601();
  }
  auto stored = call([&] { return store_->put_record(kMediaMetaCollection, id, meta); });
  return media_record(object, stored.document);
}

bool SqliteStore::delete_media_object(const std::string& id) const {
  try {
    store_->delete_media(id);
  } catch (const ServerStoreError& e) {
    if (e.variant() == ServerStoreError::Variant::NotFound) return false;
    throw convert(e);
  }
  try {
    store_->delete_record(kMediaMetaCollection, id);
  } catch (const ServerStoreError& e) {
    // Media without a metadata record is still deleted, so a missing record is not an error here.
    if (e.variant() != ServerStoreError::Variant::NotFound) throw convert(e);
  }
  return true;
}

// ---- search and Ask retrieval ----

service::SearchPage SqliteStore::search(const service::SearchRequest& request) const {
  lib::BookmarkSearchOptions options{request.category, request.type, request.cursor,
                                     clamp_u32(request.limit)};
  service::SearchPage lexical;
  if (request.mode == service::SearchMode::Semantic) {
    // This search cannot make a vector itself, so a semantic request without one finds nothing.
    if (!request.embedding) return {};
  } else {
    auto page = call([&] { return store_->search_bookmarks(request.query, options); });
    for (auto& row : page.rows) lexical.items.push_back(std::move(row.document));
    lexical.next_cursor = std::move(page.next_cursor);
    if (request.mode == service::SearchMode::Lexical) return lexical;
    // In the hybrid mode the vectors only help out a thin first page: with three or more full-text
    // hits, with a cursor or without an embedding, the full-text page is the answer.
    if (!(request.embedding && !request.cursor && lexical.items.size() < 3)) return lexical;
  }
  const auto hits =
      call([&] { return store_->vector_search(request.embedding->model, request.embedding->vector, 24); });
  std::vector<std::string> semantic;
  std::unordered_set<std::string> seen;
  for (const auto& hit : hits) {
    // Vector hits are passages, and several can belong to one bookmark. The first one sets the
    // bookmark's rank and the others are dropped.
    if (seen.insert(hit.bookmark_id).second) semantic.push_back(hit.bookmark_id);
  }
  std::vector<std::string> order;
  if (request.mode == service::SearchMode::Semantic) {
    order = std::move(semantic);
  } else {
    std::vector<std::string> fulltext;
    for (const auto& doc : lexical.items) {
      if (const auto* id = string_member(doc, "id")) fulltext.push_back(*id);
    }
    order = fuse_by_rank(fulltext, semantic);
  }
  service::SearchPage page;
  for (const auto& id : order) {
    if (page.items.size() >= request.limit) break;
    auto row = call([&] { return store_->bookmark(id); });
    // The vector search was given no filters, so category and type are checked here, and a
    // bookmark that is gone is skipped. Up to 24 passages are searched to leave candidates after
    // that.
    if (!row || !member_equals(row->document, "category", request.category) ||
        !member_equals(row->document, "type", request.type)) {
      continue;
    }
    page.items.push_back(std::move(row->document));
  }
  // A fused page has no next cursor: its order mixes two searches, and neither one could continue
  // it.
  return page;
}

namespace {

// A hit's read form and its snippet members, from the stored text and the array the search read.
service::SearchHitText hit_text(lib::BookmarkSearchText&& hit, const std::string& now) {
  return {read_form(std::move(hit.bookmark), now), service::read_snippet_fields(hit.snippet_fields)};
}

// The filter of a fused hit; the document is parsed only when a filter is asked for.
bool text_member_equals(const lib::BookmarkSearchText& hit, const char* key,
                        const std::optional<std::string>& wanted) {
  return !wanted || member_equals(parsed(hit.bookmark), key, wanted);
}

}  // namespace

service::SearchTextPage SqliteStore::search_texts(const service::SearchRequest& request,
                                                  const std::string& now) const {
  lib::BookmarkSearchOptions options{request.category, request.type, request.cursor,
                                     clamp_u32(request.limit)};
  // The query's embedding, asked for once and only when the search needs it.
  std::optional<service::QueryEmbedding> embedding = request.embedding;
  // Already settled when the request brings a vector or offers no way to make one. Otherwise the
  // first embed() call asks, and later calls reuse the answer even when it was empty.
  bool asked = embedding.has_value() || !request.embed_query;
  const auto embed = [&]() -> const std::optional<service::QueryEmbedding>& {
    if (!asked) {
      asked = true;
      embedding = request.embed_query();
    }
    return embedding;
  };
  // Tells a request that can have its query embedded from one that only carries a vector or none.
  // The first falls back to full-text search when no vector comes; the second gets an empty
  // semantic page below.
  const bool lazy = static_cast<bool>(request.embed_query);
  service::SearchMode mode = request.mode;
  // Without a vector the search is lexical (an embedder that is off, loading or failing).
  if (mode == service::SearchMode::Semantic && lazy && !embed()) mode = service::SearchMode::Lexical;
  std::vector<std::string> fulltext;
  if (mode == service::SearchMode::Semantic) {
    if (!embed()) return {};
  } else {
    auto page = call([&] {
      return store_->search_bookmark_texts(request.query, options, at_once_search_steps_,
                                           at_once_search_budget_);
    });
    // embed() comes last in the condition, so a query is embedded only for a hybrid first page
    // with fewer than three hits. Passing this point also means that `embedding` holds a value for
    // the vector search.
    if (mode == service::SearchMode::Lexical || request.cursor || page.rows.size() >= 3 || !embed()) {
      service::SearchTextPage out{{}, std::move(page.next_cursor)};
      out.items.reserve(page.rows.size());
      for (auto& row : page.rows) out.items.push_back(hit_text(std::move(row), now));
      return out;
    }
    // Only the ids are kept for fusing. The texts are read again below, together with those the
    // vectors found.
    for (const auto& row : page.rows) fulltext.push_back(row.bookmark.id);
  }
  const auto hits = call([&] { return store_->vector_search(embedding->model, embedding->vector, 24); });
  std::vector<std::string> semantic;
  std::unordered_set<std::string> seen;
  for (const auto& hit : hits) {
    if (seen.insert(hit.bookmark_id).second) semantic.push_back(hit.bookmark_id);
  }
  const std::vector<std::string> order =
      mode == service::SearchMode::Semantic ? std::move(semantic) : fuse_by_rank(fulltext, semantic);
  // Every candidate in one read, in fused order.
  auto rows = call([&] { return store_->bookmark_texts(order); });
  service::SearchTextPage page;
  for (auto& row : rows) {
    if (page.items.size() >= request.limit) break;
    // The filters are applied after fusing because the vector hits were not filtered; full-text
    // hits simply pass again.
    if (!text_member_equals(row, "category", request.category) ||
        !text_member_equals(row, "type", request.type))
      continue;
    page.items.push_back(hit_text(std::move(row), now));
  }
  return page;
}

std::optional<service::SearchTextPage> SqliteStore::search_texts_at_once(
    const service::SearchRequest& request, const std::string& now) const {
  // No value means that the caller has to run search_texts. A semantic search always takes that
  // way, because it needs the query's vector.
  if (request.mode == service::SearchMode::Semantic) return std::nullopt;
  lib::BookmarkSearchOptions options{request.category, request.type, request.cursor,
                                     clamp_u32(request.limit)};
  auto page = call([&] {
    return store_->search_bookmark_texts_at_once(request.query, options, at_once_search_budget_,
                                                 at_once_search_steps_);
  });
  if (!page) return std::nullopt;
  // A hybrid first page with few full-text hits is fused with the query's vector: search_texts' work.
  const bool lexical = request.mode == service::SearchMode::Lexical || request.cursor ||
                       page->rows.size() >= 3 || (!request.embedding && !request.embed_query);
  // The full-text rows found so far are dropped, since search_texts runs the whole search again
  // and fuses it.
  if (!lexical) return std::nullopt;
  service::SearchTextPage out{{}, std::move(page->next_cursor)};
  out.items.reserve(page->rows.size());
  for (auto& row : page->rows) out.items.push_back(hit_text(std::move(row), now));
  return out;
}

std::vector<service::ContextPassage> SqliteStore::retrieve_context(const std::string& question) const {
  return retrieve_context_with(question, std::nullopt);
}

std::vector<service::ContextPassage> SqliteStore::retrieve_context_with(
    const std::string& question, const std::optional<service::QueryEmbedding>& embedding) const {
  // Gathers passages for a question: up to 12 in all and 3 for each bookmark, from full text and
  // vectors. Up to 5 bookmarks that match as a whole may follow without passages. A question
  // without usable terms skips both full-text searches and rests on the vectors alone.
  std::string terms;
  for (const auto& term : mivo_server_store::index::question_terms(question)) {
    if (!terms.empty()) terms += ' ';
    terms += term;
  }
  std::vector<lib::ChunkHit> lexical;
  if (!terms.empty()) {
    lexical = call([&] { return store_->search_chunks(terms, 12, 3); });
    // Here a lower score is the better one and the best hit comes first. With a best score of -10
    // the floor is -6: a hit at -7 stays and one at -5 goes. A best score of 0 or more sets no
    // floor.
    if (!lexical.empty() && lexical.front().score < 0) {
      const double floor = lexical.front().score * 0.6;
      lexical.erase(
          std::remove_if(lexical.begin(), lexical.end(), [&](const auto& h) { return h.score > floor; }),
          lexical.end());
    }
  }
  std::vector<lib::VectorHit> vectors;
  if (embedding)
    vectors = call([&] { return store_->vector_search(embedding->model, embedding->vector, 24); });

  std::unordered_map<std::int64_t, std::pair<std::string, std::string>>
      passages;  // chunk -> (bookmark, text)
  std::vector<std::int64_t> lexical_ids, vector_ids;
  for (const auto& h : lexical) {
    // Keyed by passage, so one found by both searches is stored once while it still counts in both
    // rank lists.
    passages.try_emplace(h.chunk_id, h.bookmark_id, h.text);
    lexical_ids.push_back(h.chunk_id);
  }
  for (const auto& h : vectors) {
    passages.try_emplace(h.chunk_id, h.bookmark_id, h.text);
    vector_ids.push_back(h.chunk_id);
  }
  std::vector<std::string> order;
  std::unordered_map<std::string, std::vector<std::string>> chosen;
  std::size_t total = 0;
  for (const auto chunk_id : fuse_by_rank(lexical_ids, vector_ids)) {
    if (total >= 12) break;
    auto it = passages.find(chunk_id);
    if (it == passages.end()) continue;
    auto [group, fresh] = chosen.try_emplace(it->second.first);
    if (fresh) order.push_back(it->second.first);
    // A fourth passage of the same bookmark is passed over without counting towards the 12, which
    // leaves room for other bookmarks.
    if (group->second.size() < 3) {
      group->second.push_back(std::move(it->second.second));
      ++total;
    }
    passages.erase(it);
  }
  if (!terms.empty()) {
    lib::BookmarkSearchOptions options{std::nullopt, std::nullopt, std::nullopt, 5};
    auto page = call([&] { return store_->search_bookmarks(terms, options); });
    for (const auto& row : page.rows) {
      // A bookmark that already has passages keeps its place and its texts. A new one goes to the
      // end with an empty list.
      if (chosen.try_emplace(row.id).second) order.push_back(row.id);
    }
  }
  std::vector<service::ContextPassage> out;
  for (const auto& id : order) {
    auto row = call([&] { return store_->bookmark(id); });
    // A bookmark that is no longer found is left out together with its passages.
    if (!row) continue;
    out.push_back({std::move(row->document), std::move(chosen[id])});
  }
  return out;
}

// ---- embeddings ----

std::vector<service::PendingChunk> SqliteStore::pending_chunk_embeddings(const std::string& model,
                                                                         std::int64_t after_id,
                                                                         std::uint64_t limit) const {
  // The store takes a signed count; without the cap a very large limit would turn negative.
  const auto l = static_cast<std::int64_t>(std::min<std::uint64_t>(limit, INT64_MAX));
  return call([&] { return store_->pending_chunk_embeddings(model, after_id, l); });
}

std::uint64_t SqliteStore::put_chunk_embeddings(
    const std::string& model, std::uint64_t dim,
    const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings) const {
  return call([&] { return store_->put_chunk_embeddings(model, dim, embeddings); });
}

service::EmbeddingCounts SqliteStore::embedding_counts(const std::string& model) const {
  return call([&] { return store_->embedding_counts(model); });
}

std::uint64_t SqliteStore::refresh_embedding_status(const std::string& model) const {
  return call([&] { return store_->refresh_embedding_status(model); });
}

// ---- pairing and devices ----

void SqliteStore::put_pairing_code(const std::string& code, std::int64_t expires_at_ms) const {
  // The service passes milliseconds and the store keeps seconds, so 1500 becomes 1.5. The device
  // calls below convert in the same way.
  call([&] { store_->put_pairing_code(code, static_cast<double>(expires_at_ms) / 1000.0); });
}

bool SqliteStore::redeem_pairing_code(const std::string& code, std::int64_t now_ms) const {
  const double now = static_cast<double>(now_ms) / 1000.0;
  // The redemption comes first, so its outcome is settled before the purge deletes any codes.
  const bool redeemed = call([&] { return store_->redeem_pairing_code(code, now); });
  try {
    store_->purge_expired_pairing_codes(now);
  } catch (const ServerStoreError&) {
    // A failed purge does not change the redemption.
  }
  return redeemed;
}

service::Device SqliteStore::create_device(const service::NewDevice& d) const {
  return to_device(call([&] {
    return store_->put_device(d.id, d.name, d.platform, d.token_hash,
                              static_cast<double>(d.created_at) / 1000.0, d.relay_token_hash);
  }));
}

std::optional<service::Device> SqliteStore::device_for_token_hash(const std::string& token_hash) const {
  auto row = call([&] { return store_->device_by_token_hash(token_hash); });
  if (!row) return std::nullopt;
  return to_device(*row);
}

std::vector<service::Device> SqliteStore::list_devices() const {
  std::vector<service::Device> out;
  for (const auto& row : call([&] { return store_->devices(); })) out.push_back(to_device(row));
  return out;
}

bool SqliteStore::revoke_device(const std::string& device_id, std::int64_t time_ms) const {
  return call([&] { return store_->revoke_device(device_id, static_cast<double>(time_ms) / 1000.0); });
}

void SqliteStore::touch_device(const std::string& device_id, std::int64_t time_ms) const {
  call([&] { store_->touch_device(device_id, static_cast<double>(time_ms) / 1000.0); });
}

// ---- bookmarks, atomic forms ----

service::CreatedBookmark SqliteStore::create_bookmark_once(
    const Json& document, const std::optional<std::string>& idempotency_key) const {
  if (!document.is_object()) throw StoreServiceError::invalid(kNotObject);
  const auto key = trimmed_key(idempotency_key);
  // Without a key nothing can be recognised as a repeat, so this is an ordinary create and is
  // reported as new.
  if (!key) return {create_bookmark(document, std::nullopt), false};
  auto [row, replayed] = call([&] {
    // The lookup of the key and the write are one store call here, unlike in create_bookmark. The
    // document is shaped in the callback, so the time and a random id are drawn when the store
    // asks for the document.
    return store_->put_bookmark_once({"bookmarks", *key}, [&] {
      Json shaped = shaping::shape_bookmark(document, clock().now_iso8601());
      const auto* id_text = string_member(shaped, "id");
      std::string id = id_text ? *id_text : std::string();
      return std::make_pair(std::move(id), std::move(shaped));
    });
  });
  return {std::move(row.document), replayed};
}

std::optional<Json> SqliteStore::modify_bookmark(const std::string& id,
                                                 const std::function<Json(const Json&)>& make_patch) const {
  auto row = call([&] {
    return store_->modify_bookmark(id, [&](const lib::DocumentRow& stored) {
      Json document = stored.document;
      // The patch is computed from the stored document within the store's callback, so it can
      // depend on current values, such as adding one to a counter.
      const Json patch = make_patch(document);
      // Thrown as the library's own error so that call() converts it like any other; the callback
      // ends here and returns no document to store.
      if (!patch.is_object()) throw ServerStoreError::not_an_object("bookmark", id);
      shaping::patch_bookmark(document, id, patch, write_stamp(stored.updated_at, clock()));
      return document;
    });
  });
  if (!row) return std::nullopt;
  return std::move(row->document);
}

}  // namespace mivo_server_store::sqlite
