// Search, change feeds, embeddings bookkeeping and the full re-index.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "change_feed_sql.hpp"
#include "embedding_sql.hpp"
#include "mivo_base/base64.hpp"
#include "mivo_server_store/index.hpp"
#include "mivo_server_store/json_depth.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/search_sql.hpp"
#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/time.hpp"
#include "ranked_orders.hpp"
#include "read_pool.hpp"
#include "schema.hpp"
#include "sql.hpp"
#include "unicode.hpp"
#include "vector_cache.hpp"

namespace mivo_server_store::store {
namespace {

constexpr float kEpsilon = 1.1920929e-7F;

// Sum of q[i] * stored[i] in index order, the stored vector being little-endian floats.
float stored_dot(const std::vector<float>& q, const void* stored) {
  const auto* bytes = static_cast<const unsigned char*>(stored);
  float score = 0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    float v = 0;
    std::memcpy(&v, bytes + i * sizeof v, sizeof v);  // little-endian host
    score += q[i] * v;
  }
  return score;
}

constexpr mivo_base::base64::DecodeRules kCursorRules{mivo_base::base64::Alphabet::standard,
                                                      mivo_base::base64::Padding::terminates, false, false};

// Where a search page starts. Pages are cut by the last row shown (its rank, creation time and id),
// so page N costs about one page; an offset cursor of earlier servers is still read.
struct SearchCursor {
  enum class Kind { start, offset, ranked, recent } kind = Kind::start;
  std::uint64_t offset = 0;
  double score = 0;
  double created_at = 0;
  std::string id;
};

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  if (text.empty() || text.size() > 40) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Splits "a:b:rest" into its first `n` fields and the rest (which may hold colons).
std::optional<std::vector<std::string_view>> fields(std::string_view text, std::size_t n) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    out.push_back(text.substr(0, colon));
    text.remove_prefix(colon + 1);
  }
  out.push_back(text);
  return out;
}

// A cursor that does not parse starts at the first page.
SearchCursor decode_cursor(std::string_view cursor) {
  const auto decoded = mivo_base::base64::decode(cursor, kCursorRules);
  if (!decoded) return {};
  const std::string_view bytes = *decoded;
  const auto parts = fields(bytes, 1);
  if (!parts) return {};
  const std::string_view kind = (*parts)[0], rest = (*parts)[1];
  SearchCursor out;
  if (kind == "offset") {
    if (auto v = parse_u64(rest)) out = {SearchCursor::Kind::offset, *v, 0, 0, {}};
  } else if (kind == "rank") {
    const auto f = fields(rest, 2);
    if (!f) return {};
    const auto score = parse_double((*f)[0]);
    const auto created = parse_double((*f)[1]);
    if (score && created) out = {SearchCursor::Kind::ranked, 0, *score, *created, std::string((*f)[2])};
  } else if (kind == "recent") {
    const auto f = fields(rest, 1);
    if (!f) return {};
    if (auto created = parse_double((*f)[0]))
      out = {SearchCursor::Kind::recent, 0, 0, *created, std::string((*f)[1])};
  }
  return out;
}

std::string exact(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

std::string encode_cursor(const std::string& text) {
  return mivo_base::base64::encode(text, mivo_base::base64::Alphabet::standard,
                                   mivo_base::base64::Padding::required);
}

std::string like_pattern(const std::string& lowered) {
  std::string out = "%";
  for (char c : lowered) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

std::int64_t clamp_i64(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
}

// Total order of floats as used for sorting scores (NaN above everything, -0 below +0).
std::int32_t total_order_key(float f) {
  std::int32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace

// ---- search ----

namespace {

template <class Row>
struct SearchRows {
  std::vector<Row> rows;
  std::optional<std::string> next_cursor;
};

// What the kept orders know a full-text search by; none for a query with no full-text terms.
std::optional<RankedOrders::Key> ranked_key(const std::string& query, const BookmarkSearchOptions& options) {
  auto expression = index::match_query(query);
  if (!expression) return std::nullopt;
  return RankedOrders::Key{std::move(*expression), options.category, options.type};
}

// Every live match of `key`, best first; none (and `key` marked too large) when it outgrows the budget.
std::shared_ptr<const RankedOrder> read_whole_order(Connection& c, const RankedOrders::Key& key,
                                                    RankedOrders& orders, const StoreState& state) {
  auto order = std::make_shared<RankedOrder>();
  auto s = c.prepare(search_sql::kRankedOrder);
  s.bind(1, key.expression).bind(2, key.category).bind(3, key.type);
  while (s.step()) {
    const std::string_view id(static_cast<const char*>(s.blob_data(3)), static_cast<std::size_t>(s.bytes(3)));
    order->add(s.as_real(1), s.as_real(2), s.as_integer(0), id);
    if (order->bytes() > orders.budget()) {
      orders.too_large(key);
      return nullptr;
    }
  }
  order->sort();
  orders.keep(key, state, order);
  return order;
}

// Moves a rank cursor to where its row ranks now for `expression`; a row no longer live or matching
// keeps the rank it was shown with.
void anchor(Connection& c, const std::string& expression, SearchCursor& cursor) {
  auto s = c.prepare(search_sql::kRankAnchor);
  s.bind(1, expression).bind(2, cursor.id);
  if (!s.step()) return;
  cursor.score = s.as_real(0);
  cursor.created_at = s.as_real(1);
}

// One page of `search_bookmarks`, each row read by `row_of`. A later page of a search being paged is
// cut from its kept ranked order in `orders`.
template <class Read>
auto search_rows(Connection& c, const std::string& query, const BookmarkSearchOptions& options, bool snippets,
                 const Read& row_of, RankedOrders& orders) {
  using Row = decltype(row_of(std::declval<const Stmt&>()));
  const std::uint32_t limit = std::max<std::uint32_t>(options.limit, 1);
  SearchCursor cursor = options.cursor ? decode_cursor(*options.cursor) : SearchCursor{};
  const std::int64_t offset = clamp_i64(cursor.offset);
  const std::int64_t fetch = static_cast<std::int64_t>(limit) + 1;
  SearchRows<Row> page;
  struct Key {
    std::optional<double> score;  // none for substring rows
    double created_at;
    std::string id;
  };
  std::vector<Key> keys;
  const auto take = [&](const Stmt& s) {
    page.rows.push_back(row_of(s));
    keys.push_back({s.as_optional_real(6), s.as_real(2), s.as_text(0)});
  };
  const bool ranked_only = cursor.kind == SearchCursor::Kind::ranked;
  const auto expression = index::match_query(query);
  // One read transaction over the page's statements, so that they all read one state of the store;
  // nothing is written, so it ends rolled back. Declared before the statements: ends after them.
  std::optional<Transaction> held;
  bool from_order = false;
  if (expression && ranked_only) {
    held.emplace(c);
    anchor(c, *expression, cursor);
    if (const auto state = StoreState::of(c)) {
      const RankedOrders::Key key{*expression, options.category, options.type};
      auto use = orders.use(key, *state);
      if (use.read_whole) use.order = read_whole_order(c, key, orders, *state);
      if (use.order) {
        const RankedOrder& order = *use.order;
        auto s = c.prepare(snippets ? search_sql::kRankedRowSnippets : search_sql::kRankedRow);
        from_order = true;
        const std::size_t at = order.after(cursor.score, cursor.created_at, cursor.id);
        for (std::size_t i = at; i < order.size() && i - at < static_cast<std::size_t>(fetch); ++i) {
          const auto& hit = order[i];
          s.bind(1, hit.rowid).bind(2, hit.score);
          // A row that no longer agrees with the order (changed outside a commit the state tells, or a
          // damaged key) sends the page back to ranking.
          if (!s.step() || s.as_real(2) != hit.created_at || s.as_text(0) != order.id(hit)) {
            from_order = false;
            break;
          }
          take(s);
          s.reset();
        }
        if (!from_order) {
          page.rows.clear();
          keys.clear();
          orders.drop(key);
        }
      }
    }
  }
  if (expression && cursor.kind != SearchCursor::Kind::recent && !from_order) {
    auto s = c.prepare(snippets ? search_sql::kRankedSnippets : search_sql::kRanked);
    const auto bind = [&](bool cut) {
      s.bind(1, *expression).bind(2, options.category).bind(3, options.type).bind(4, fetch).bind(8, offset);
      s.bind(10, offset > INT64_MAX - fetch ? INT64_MAX : offset + fetch - 1);
      if (ranked_only) {
        s.bind(5, cursor.score).bind(6, cursor.created_at).bind(7, cursor.id);
      } else {
        s.bind_null(5).bind_null(6).bind_null(7);
      }
      if (cut) {
        s.bind_null(9);
      } else {
        s.bind(9, 1);
      }
    };
    bind(true);
    // Rows without an id are no hits: they carry the cut of a page that has none.
    bool cut = false;
    while (s.step()) {
      cut = cut || !s.is_null(8);
      if (!s.is_null(0)) take(s);
    }
    // A short page after a cut: a full-text row without its live bookmark was counted; read again
    // without the cut. Without a cut the page is whole, even when empty.
    if (static_cast<std::int64_t>(page.rows.size()) < fetch && cut) {
      page.rows.clear();
      keys.clear();
      s.reset();
      bind(false);
      while (s.step())
        if (!s.is_null(0)) take(s);
    }
  }
  if (page.rows.empty() && !ranked_only) {
    // Substring fallback, lower-cased with full Unicode case mapping on both sides. A query lacking a
    // three-character sequence of the substring index, or inside no substring term, reads no
    // document; otherwise that index names the only bookmarks that can match.
    const std::string lowered = index::to_lower(unicode::trim(query));
    if (lowered.empty()) return page;
    const auto candidates = index::substring_query(lowered);
    std::optional<std::string> few;  // a JSON array of the candidates' rowids
    if (candidates) {
      auto q = c.prepare(search_sql::kCandidates);
      q.bind(1, *candidates).bind(2, static_cast<std::int64_t>(search_sql::kFewCandidates) + 1);
      std::string list = "[";
      std::size_t n = 0;
      while (q.step()) {
        if (n++) list += ',';
        list += std::to_string(q.as_integer(0));
      }
      if (n == 0) return page;
      if (n <= search_sql::kFewCandidates) few = list + "]";
    }
    if (index::proves_by_terms(lowered)) {
      auto t = c.prepare(search_sql::kTermHolds);
      if (!t.bind_blob(1, lowered.data(), lowered.size()).step() || t.as_integer(0) == 0) return page;
    }
    using namespace search_sql;
    auto s = c.prepare(snippets ? (few          ? kSubstringListSnippets
                                   : candidates ? kSubstringScanSnippets
                                                : kSubstringSnippets)
                                : (few          ? kSubstringList
                                   : candidates ? kSubstringScan
                                                : kSubstring));
    s.bind(1, like_pattern(lowered)).bind(2, options.category).bind(3, options.type).bind(4, fetch);
    s.bind(8, cursor.kind == SearchCursor::Kind::recent ? 0 : offset);
    if (cursor.kind == SearchCursor::Kind::recent) {
      s.bind(6, cursor.created_at).bind(7, cursor.id);
    } else {
      s.bind_null(6).bind_null(7);
    }
    if (few) {
      s.bind(9, *few);
    } else if (candidates) {
      s.bind(9, *candidates);
    }
    while (s.step()) take(s);
  }
  if (page.rows.size() > limit) {
    page.rows.resize(limit);
    // The cursor names the last row shown; the row read beyond it only proved a next page exists.
    const Key& last = keys[limit - 1];
    if (expression && cursor.kind == SearchCursor::Kind::start && last.score)
      orders.mark({*expression, options.category, options.type});
    page.next_cursor =
        encode_cursor(last.score ? "rank:" + exact(*last.score) + ":" + exact(last.created_at) + ":" + last.id
                                 : "recent:" + exact(last.created_at) + ":" + last.id);
  }
  return page;
}

}  // namespace

BookmarkSearchPage ServerStore::search_bookmarks(const std::string& query,
                                                 const BookmarkSearchOptions& options) const {
  return long_read([&](Connection& c) {
    auto rows = search_rows(c, query, options, false, read_document_row, *ranked_orders_);
    return BookmarkSearchPage{std::move(rows.rows), std::move(rows.next_cursor)};
  });
}

namespace {
BookmarkSearchText read_search_text(const Stmt& s) {
  return {{s.as_text(0), s.as_text(1), s.as_real(2), s.as_integer(5) != 0},
          s.is_null(7) ? std::string("null") : s.as_text(7)};
}
}  // namespace

namespace {

// Counts the virtual-machine steps the statements run on a connection take (their work, however much
// of it the page cache already holds), checked every 128 steps, and interrupts them once they have run
// about `steps` or, when given, once `time` has passed since it was made. Takes itself off the
// connection when it goes.
class WorkBudget {
 public:
  WorkBudget(Connection& c, std::optional<std::chrono::microseconds> time,
             std::uint64_t steps = std::numeric_limits<std::uint64_t>::max())
      : db_(c.handle()), checks_allowed_(steps / kStepsPerCheck) {
    if (time) deadline_ = std::chrono::steady_clock::now() + *time;
    sqlite3_progress_handler(db_, kStepsPerCheck, &WorkBudget::check, this);
  }
  ~WorkBudget() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  WorkBudget(const WorkBudget&) = delete;
  WorkBudget& operator=(const WorkBudget&) = delete;
  bool ran_out() const noexcept { return ran_out_of_steps_ || ran_out_of_time_; }
  // Interrupted by its steps: the work is larger than the budget whatever else the machine did.
  bool ran_out_of_steps() const noexcept { return ran_out_of_steps_; }
  // Whether the work counted so far would have run out of a budget of `steps`.
  bool beyond(std::uint64_t steps) const noexcept { return checks_ > steps / kStepsPerCheck; }

 private:
  static int check(void* self) {
    auto& budget = *static_cast<WorkBudget*>(self);
    if (!budget.ran_out()) {
      ++budget.checks_;
      budget.ran_out_of_steps_ = budget.checks_ > budget.checks_allowed_;
      budget.ran_out_of_time_ = !budget.ran_out_of_steps_ && budget.deadline_ &&
                                std::chrono::steady_clock::now() >= *budget.deadline_;
    }
    return budget.ran_out() ? 1 : 0;
  }
  static constexpr int kStepsPerCheck = 128;
  sqlite3* db_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::uint64_t checks_allowed_;
  std::uint64_t checks_ = 0;
  bool ran_out_of_steps_ = false;
  bool ran_out_of_time_ = false;
};

}  // namespace

BookmarkTextSearchPage ServerStore::search_bookmark_texts(const std::string& query,
                                                          const BookmarkSearchOptions& options,
                                                          std::optional<std::uint64_t> at_once_steps,
                                                          std::chrono::microseconds at_once_time) const {
  bool beyond = false;
  auto page = long_read([&](Connection& c) {
    const auto start = std::chrono::steady_clock::now();
    WorkBudget meter(c, std::nullopt);
    auto rows = search_rows(c, query, options, true, read_search_text, *ranked_orders_);
    // In the budget's own unit: microseconds::max() in nanoseconds overflows.
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    beyond = at_once_steps && (meter.beyond(*at_once_steps) || took > at_once_time);
    return BookmarkTextSearchPage{std::move(rows.rows), std::move(rows.next_cursor)};
  });
  // The work decides whether the next one is tried at once: one that was left to this without a try
  // (its caller's share of inline work was spent) would run out there, and one sent here after a try
  // that ran out of time only because the thread was held up ends here within it. One that takes
  // longer here too reads many pages each time (the other searches push them out): tried at once, it
  // would run out of time again and run twice.
  if (at_once_steps) {
    if (const auto key = ranked_key(query, options)) {
      if (beyond) {
        ranked_orders_->ran_out_at_once(*key);
      } else {
        ranked_orders_->fits_at_once(*key);
      }
    }
  }
  return page;
}

std::optional<BookmarkTextSearchPage> ServerStore::search_bookmark_texts_at_once(
    const std::string& query, const BookmarkSearchOptions& options, std::chrono::microseconds time,
    std::uint64_t steps) const {
  // A search that ran out of its steps here lately is left to the caller's unbounded run without
  // trying again.
  const std::optional<RankedOrders::Key> key = ranked_key(query, options);
  if (key && ranked_orders_->runs_long(*key)) return std::nullopt;
  auto page = long_read_at_once([&](Connection& c) -> std::optional<BookmarkTextSearchPage> {
    WorkBudget limit(c, time, steps);
    try {
      auto rows = search_rows(c, query, options, true, read_search_text, *ranked_orders_);
      return BookmarkTextSearchPage{std::move(rows.rows), std::move(rows.next_cursor)};
    } catch (const ServerStoreError&) {
      if (!limit.ran_out()) throw;
      // Interrupted: the caller runs the search unbounded. Only its work is remembered: a search
      // that ran out of time alone is tried here again.
      if (key && limit.ran_out_of_steps()) ranked_orders_->ran_out_at_once(*key);
      return std::nullopt;
    }
  });
  if (!page) return std::nullopt;
  return std::move(*page);
}

std::size_t ServerStore::kept_search_order_bytes() const { return ranked_orders_->kept_bytes(); }

void ServerStore::set_search_order_budget(std::size_t bytes) const { ranked_orders_->set_budget(bytes); }

std::vector<BookmarkSearchText> ServerStore::bookmark_texts(const std::vector<std::string>& ids) const {
  std::vector<BookmarkSearchText> out;
  if (ids.empty()) return out;
  Json list = Json::array();
  for (const auto& id : ids) list.push_back(id);
  return read([&](Connection& c) {
    auto s = c.prepare(search_sql::kByIds);
    s.bind(1, dump(list));
    while (s.step()) out.push_back(read_search_text(s));
    return out;
  });
}

std::vector<ChunkHit> ServerStore::search_chunks(const std::string& query, std::uint64_t limit,
                                                 std::uint64_t per_bookmark) const {
  std::vector<ChunkHit> out;
  const auto expression = index::match_query(query);
  if (!expression || limit == 0) return out;
  const std::uint64_t factor = std::max<std::uint64_t>(per_bookmark, 1) + 1;
  const std::uint64_t fetch = limit > UINT64_MAX / factor ? UINT64_MAX : limit * factor;
  return long_read([&](Connection& c) {
    auto s = c.prepare(
        "SELECT c.id, c.bookmark_id, c.position, c.text, bm25(bookmark_chunks_fts) AS score FROM "
        "bookmark_chunks_fts CROSS JOIN bookmark_chunks c ON c.id = bookmark_chunks_fts.rowid CROSS JOIN "
        "bookmarks b "
        "ON b.id = c.bookmark_id WHERE bookmark_chunks_fts MATCH ?1 AND b.deleted_at IS NULL ORDER BY score "
        "ASC, c.position ASC LIMIT ?2 + 0");
    s.bind(1, *expression).bind(2, clamp_i64(fetch));
    std::unordered_map<std::string, std::uint64_t> per;
    while (out.size() < limit && s.step()) {
      std::string bookmark_id = s.as_text(1);
      auto& count = per[bookmark_id];
      if (count >= per_bookmark) continue;
      ++count;
      out.push_back({s.as_integer(0), std::move(bookmark_id), s.as_integer(2), s.as_text(3), s.as_real(4)});
    }
    return out;
  });
}

std::vector<VectorHit> ServerStore::vector_search(const std::string& model, const std::vector<float>& vector,
                                                  std::uint64_t limit) const {
  std::vector<VectorHit> hits;
  if (vector.empty()) return hits;
  float sum = 0;
  for (float v : vector) {
    if (!std::isfinite(v)) return hits;
    sum += v * v;
  }
  const float norm = std::sqrt(sum);
  if (!(norm > kEpsilon)) return hits;
  std::vector<float> query(vector.size());
  for (std::size_t i = 0; i < vector.size(); ++i) query[i] = vector[i] / norm;

  struct Scored {
    std::int64_t chunk_id;
    float score;
  };
  std::vector<Scored> scored;
  const mivo_base::MutexLock guard(mutex_);
  const auto version = one_row(*conn_, "PRAGMA data_version", [](const Stmt& s) { return s.as_integer(0); });
  const std::int64_t data_version = version.value_or(0);
  const bool fresh = vectors_ && vectors_->model == model && vectors_->generation == generation_ &&
                     vectors_->data_version == data_version;
  if (!fresh || vectors_->over_budget) {
    // Every live passage embedded with the model, scored from its stored vector; kept in half
    // precision for the next searches while the set stays within the budget.
    auto set = std::make_unique<VectorSet>();
    set->model = model;
    set->generation = generation_;
    set->data_version = data_version;
    set->over_budget = fresh;  // known to be too large: do not try again
    auto s = conn_->prepare(
        "SELECT e.chunk_id, e.vector FROM bookmark_chunk_embeddings e JOIN bookmark_chunks c ON c.id = "
        "e.chunk_id JOIN bookmarks b ON b.id = c.bookmark_id AND b.deleted_at IS NULL WHERE e.model = ?1");
    s.bind(1, model);
    while (s.step()) {
      if (s.type(1) != SQLITE_BLOB) throw ServerStoreError::sql("invalid column type for vector: not a blob");
      const auto dim = static_cast<std::size_t>(s.bytes(1)) / 4;
      if (!set->over_budget) {
        set->add(s.as_integer(0), s.blob_data(1), dim);
        if (set->bytes() > vector_cache_budget_) {
          set->over_budget = true;
          set->entries = {};
          set->values = {};
        }
      }
      if (dim != query.size()) continue;
      scored.push_back({s.as_integer(0), stored_dot(query, s.blob_data(1))});
    }
    vectors_ = std::move(set);
  } else {
    scored.reserve(vectors_->entries.size());
    for (const auto& e : vectors_->entries) {
      if (e.dim != query.size()) continue;
      scored.push_back({e.chunk_id, dot_half(query.data(), vectors_->values.data() + e.offset, e.dim)});
    }
  }
  if (scored.empty()) return hits;
  // Only the best `limit` can be hits: they are ordered (score descending, then chunk id, a total
  // order, so the result is the stable sort's) and the rest only count for the floor.
  const auto by_rank = [](const Scored& a, const Scored& b) {
    const auto ka = total_order_key(a.score), kb = total_order_key(b.score);
    if (ka != kb) return ka > kb;
    return a.chunk_id < b.chunk_id;
  };
  const auto top = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(limit, scored.size()));
  std::partial_sort(scored.begin(), scored.begin() + top, scored.end(), by_rank);
  const float best = scored.front().score;
  float floor = best - 0.15F;
  if (scored.size() >= 12) {
    float mean = 0;
    for (const auto& h : scored) mean += h.score;
    mean /= static_cast<float>(scored.size());
    float var = 0;
    for (const auto& h : scored) var += (h.score - mean) * (h.score - mean);
    const float sd = std::sqrt(var / static_cast<float>(scored.size()));
    floor = std::max(floor, mean + 1.5F * sd);
  }
  const float keep = std::min(floor, best);
  // The hits' scores come from their stored vectors, so cached scores never reach the caller.
  auto s = conn_->prepare(
      "SELECT c.bookmark_id, c.position, c.text, e.vector FROM bookmark_chunks c JOIN "
      "bookmark_chunk_embeddings "
      "e ON e.chunk_id = c.id AND e.model = ?2 WHERE c.id = ?1");
  for (auto h = scored.begin(); h != scored.begin() + top; ++h) {
    if (!(h->score >= keep)) continue;
    s.reset();
    s.bind(1, h->chunk_id).bind(2, model);
    if (!s.step()) continue;
    const bool stored = s.type(3) == SQLITE_BLOB && static_cast<std::size_t>(s.bytes(3)) / 4 == query.size();
    hits.push_back({h->chunk_id, s.as_text(0), s.as_integer(1), s.as_text(2),
                    stored ? stored_dot(query, s.blob_data(3)) : h->score});
  }
  std::stable_sort(hits.begin(), hits.end(), [](const VectorHit& a, const VectorHit& b) {
    const auto ka = total_order_key(a.score), kb = total_order_key(b.score);
    if (ka != kb) return ka > kb;
    return a.chunk_id < b.chunk_id;
  });
  return hits;
}

// ---- change feeds ----

#define MIVO_CHANGED_SINCE(method, Row, reader, sql)                              \
  std::vector<Row> ServerStore::method(double since, std::uint32_t limit) const { \
    const mivo_base::MutexLock guard(mutex_);                                     \
    std::vector<Row> out;                                                         \
    auto s = conn_->prepare(sql);                                                 \
    s.bind(1, since).bind(2, limit);                                              \
    while (s.step()) out.push_back(reader(s));                                    \
    return out;                                                                   \
  }

MIVO_CHANGED_SINCE(bookmarks_changed_since, DocumentRow, read_document_row, feed_sql::kBookmarks)
MIVO_CHANGED_SINCE(days_changed_since, DayDump, read_day, feed_sql::kDays)
MIVO_CHANGED_SINCE(day_items_changed_since, DayDumpItem, read_day_item, feed_sql::kDayItems)
MIVO_CHANGED_SINCE(records_changed_since, RecordRow, read_record_row, feed_sql::kRecords)
MIVO_CHANGED_SINCE(custom_collections_changed_since, DocumentRow, read_document_row,
                   feed_sql::kCustomCollections)
MIVO_CHANGED_SINCE(collection_items_changed_since, CollectionItem, read_collection_item,
                   feed_sql::kCollectionItems)
MIVO_CHANGED_SINCE(media_objects_changed_since, MediaObject, read_media_object, feed_sql::kMediaObjects)
#undef MIVO_CHANGED_SINCE

LiveCounts ServerStore::live_counts() const {
  return read([&](Connection& c) {
    LiveCounts out;
    auto count = [&](const char* sql) {
      auto s = c.prepare(sql);
      const std::int64_t n = s.step() ? s.as_integer(0) : 0;
      return n < 0 ? 0 : static_cast<std::uint64_t>(n);
    };
    out.bookmarks = count("SELECT COUNT(*) FROM bookmarks WHERE deleted_at IS NULL");
    out.media_objects = count("SELECT COUNT(*) FROM media_objects WHERE deleted_at IS NULL");
    return out;
  });
}

// ---- embeddings ----

std::vector<PendingChunk> ServerStore::pending_chunk_embeddings(const std::string& model,
                                                                std::int64_t after_id,
                                                                std::int64_t limit) const {
  const mivo_base::MutexLock guard(mutex_);
  std::vector<PendingChunk> out;
  auto s = conn_->prepare(embedding_sql::kPendingChunks);
  s.bind(1, model).bind(2, limit).bind(3, after_id);
  while (s.step()) out.push_back({s.as_integer(0), s.as_text(1), s.as_text(2)});
  return out;
}

std::uint64_t ServerStore::put_chunk_embeddings(
    const std::string& model, std::uint64_t dim,
    const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings) const {
  const double now = clock_->now_epoch();
  const mivo_base::MutexLock guard(mutex_);
  ++generation_;
  Transaction tx(*conn_);
  std::uint64_t stored = 0;
  std::vector<unsigned char> blob;
  for (const auto& [id, vector] : embeddings) {
    if (vector.empty()) continue;
    if (!std::all_of(vector.begin(), vector.end(), [](float v) { return std::isfinite(v); })) continue;
    float sum = 0;
    for (float v : vector) sum += v * v;
    const float norm = std::sqrt(sum);
    if (!(norm > kEpsilon)) continue;
    if (vector.size() != dim) continue;
    {
      auto exists = conn_->prepare("SELECT 1 FROM bookmark_chunks WHERE id = ?1");
      exists.bind(1, id);
      if (!exists.step()) continue;
    }
    blob.resize(vector.size() * 4);
    for (std::size_t i = 0; i < vector.size(); ++i) {
      const float x = vector[i] / norm;
      std::uint32_t bits;
      std::memcpy(&bits, &x, 4);
      for (int k = 0; k < 4; ++k)
        blob[4 * i + static_cast<std::size_t>(k)] = static_cast<unsigned char>(bits >> (8 * k));
    }
    conn_
        ->prepare(
            "INSERT INTO bookmark_chunk_embeddings (chunk_id, model, dim, vector, created_at) VALUES (?1, "
            "?2, ?3, ?4, "
            "?5) ON CONFLICT(chunk_id) DO UPDATE SET model = excluded.model, dim = excluded.dim, vector = "
            "excluded.vector, created_at = excluded.created_at")
        .bind(1, id)
        .bind(2, model)
        .bind(3, clamp_i64(dim))
        .bind_blob(4, blob.data(), blob.size())
        .bind(5, now)
        .run();
    ++stored;
  }
  tx.commit();
  return stored;
}

EmbeddingCounts ServerStore::embedding_counts(const std::string& model) const {
  return read([&](Connection& c) -> EmbeddingCounts {
    std::int64_t total = 0, embedded = 0;
    {
      auto s = c.prepare(embedding_sql::kLivePassages);
      if (s.step()) total = s.as_integer(0);
    }
    {
      auto s = c.prepare(embedding_sql::kLiveEmbedded);
      s.bind(1, model);
      if (s.step()) embedded = s.as_integer(0);
    }
    embedded = std::max<std::int64_t>(embedded, 0);
    return {static_cast<std::uint64_t>(embedded),
            static_cast<std::uint64_t>(std::max<std::int64_t>(total - embedded, 0))};
  });
}

std::uint64_t ServerStore::refresh_embedding_status(const std::string& model) const {
  struct Row {
    std::int64_t rowid;
    std::string document;
    std::int64_t total;
    std::int64_t embedded;
  };
  const mivo_base::MutexLock guard(mutex_);
  Transaction tx(*conn_);
  std::vector<Row> rows;
  {
    auto s = conn_->prepare(
        "SELECT b.rowid, b.document, (SELECT COUNT(*) FROM bookmark_chunks c WHERE c.bookmark_id = b.id), "
        "(SELECT "
        "COUNT(*) FROM bookmark_chunks c JOIN bookmark_chunk_embeddings e ON e.chunk_id = c.id AND e.model = "
        "?1 WHERE "
        "c.bookmark_id = b.id) FROM bookmarks b WHERE b.deleted_at IS NULL");
    s.bind(1, model);
    while (s.step()) rows.push_back({s.as_integer(0), s.as_text(1), s.as_integer(2), s.as_integer(3)});
  }
  std::uint64_t changed = 0;
  for (const auto& row : rows) {
    Json doc;
    try {
      doc = json_depth::parse_bounded(row.document, json_depth::kStoredLimit);
    } catch (const Json::parse_error&) {
      continue;
    }
    if (!doc.is_object()) continue;
    std::optional<Json> old;
    if (auto it = doc.find("evidence"); it != doc.end()) old = *it;
    Json evidence = old && old->is_object() ? *old : Json::object();
    if (row.total < 1 || row.embedded < row.total) {
      evidence["status"] = "indexed";
      evidence.erase("embeddingModel");
    } else {
      evidence["status"] = "ready";
      evidence["embeddingModel"] = model;
    }
    evidence["version"] = 1;
    if (old && *old == evidence) continue;
    doc["evidence"] = std::move(evidence);
    conn_->prepare("UPDATE bookmarks SET document = ?2, read_form = ?3 WHERE rowid = ?1")
        .bind(1, row.rowid)
        .bind(2, dump(doc))
        .bind(3, shaping::has_read_defaults(doc))
        .run();
    index_substrings(*conn_, row.rowid);
    ++changed;
  }
  tx.commit();
  return changed;
}

std::uint64_t ServerStore::reindex_all() const {
  const mivo_base::MutexLock guard(mutex_);
  ++generation_;
  Transaction tx(*conn_);
  const auto count = rebuild_index(*conn_);
  tx.commit();
  return count;
}

}  // namespace mivo_server_store::store
