// Helper of the HTTP list and search benchmarks, working on a store directory with its key:
//   load <dir> <key> <count>               writes <count> bookmarks of realistic size through the
//                                          store's own create path (as POST /v2/bookmarks does)
//   import-requests <dir> <count> <clients> <url> <auth>
//                                          writes import-<c>.conf, curl's creates of <count> realistic
//                                          saves (about 4 KB of text each) for each client
//   import-peer <dir> <count> <clients>    writes peer-schema.sql and peer-<c>.sql: the same saves as
//                                          the sqlite3 program inserts them into the server's schema
//   search-floor <dir> <key> <query> <s>   runs the lexical search's statements (as the store runs
//                                          them) directly on the file for <s> seconds; prints queries/s
//   page-floor <dir> <key> <query> <pages> walks pages of 25 of the query as the store does (ranked
//                                          once, then cut from the kept order); prints
//                                          "<seconds> <rows shown>" for each page
//   queries <count> <seed> [size]          prints <count> queries of one to three words drawn from
//                                          the loaded vocabulary, Zipf-like (word of rank r ~ 1/r);
//                                          with the library size, then 3 selective queries (a save's
//                                          number), a word in 2.9 % of the saves' extracted text, and
//                                          4 that match nothing: one with a sequence of
//                                          three characters no save holds, 3 misspellings whose
//                                          sequences all occur
//   search-mix <dir> <key> <rounds> <file> runs each query of <file> (one a line) once to warm up,
//                                          then <rounds> times as search-floor does; prints a line
//                                          "<median seconds> <rows>" per query, then "mix <mean of
//                                          the medians>"
//   hybrid-queries <count> <seed> <size>  prints <count> saves' numbers, each matched by one save's
//                                          address only: lexical search finds fewer than 3 saves, so
//                                          hybrid search also scans the vectors
//   embedded <dir> <key>                   prints "<passages embedded> <passages>"
//   hybrid-mix <dir> <key> <rounds> <file> as search-mix, each query followed by a scan of every
//                                          stored vector held in memory as single-precision floats (a
//                                          stored vector serves as the query's) and a read of the
//                                          saves its best passages name; prints as search-mix,
//                                          then "vectors <count> <values each>"
//   plain-size <dir> <key> <out>           writes the live bookmark documents into a plain SQLite
//                                          table at <out>; prints bytes per bookmark of both files
//   list-build <dir> <key> <s>             builds the body of the first list page of 50 from the
//                                          store as GET /v2/bookmarks?limit=50 does, one thread, for
//                                          <s> seconds; prints "<microseconds a page> <body bytes>"
#include <sqlite3.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mivo_server_store/index.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/search_sql.hpp"
#include "mivo_server_store/sqlite_store.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kWords = {
    "ramen",    "tokyo",    "train",   "garden", "recipe",  "coffee", "mountain", "river",   "design",
    "history",  "music",    "guitar",  "camera", "travel",  "market", "bread",    "science", "ocean",
    "forest",   "library",  "theatre", "winter", "summer",  "city",   "village",  "bridge",  "museum",
    "festival", "kitchen",  "lantern", "harbor", "island",  "valley", "desert",   "planet",  "engine",
    "poetry",   "painting", "cinema",  "novel",  "journal", "sketch", "pottery",  "tea",     "noodle"};

std::string words(std::mt19937& rng, std::size_t count) {
  std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += (i % 14 == 0) ? ". " : " ";
    out += kWords[pick(rng)];
  }
  return out;
}

// A word of middling frequency: in the extracted text of one save in 35 (2.9 %), the share of a
// topic word in a real library, where the 45 common words above are in nearly every save.
constexpr const char* kMidWord = "lighthouse";
constexpr std::size_t kMidEvery = 35;

// The extracted text of save `i`: about 520 words, the middling word amid them in every 35th.
std::string extracted_text(std::mt19937& rng, std::size_t i) {
  std::string text = words(rng, 260);
  text += i % kMidEvery == 3 ? std::string(" ") + kMidWord + " " : std::string(" ");
  return text + words(rng, 260);
}

// A save of about 5 KB, shaped like a saved article with its extracted text and metadata, each text
// in a field the search index reads (title, preview, the details' extracted text, tags, address).
Json realistic(std::mt19937& rng, std::size_t i) {
  const char* categories[] = {"recipe", "travel", "reading", "music", "design"};
  const char* types[] = {"article", "video", "post", "place", "book"};
  Json doc = {
      {"url", "https://news.example.com/" + std::to_string(i) + "/" + words(rng, 4)},
      {"title", words(rng, 8)},
      {"previewText", words(rng, 60)},
      {"details", {{"extractedText", extracted_text(rng, i)}}},
      {"category", categories[i % 5]},
      {"type", types[(i / 5) % 5]},
      {"sourcePlatform", "web"},
      {"tags", Json::array({kWords[i % kWords.size()], kWords[(i * 7) % kWords.size()]})},
      {"entities",
       {{"places", Json::array({"Tokyo", "Kyoto"})},
        {"people", Json::array({"A. Writer"})},
        {"topics", Json::array({"food"})}}},
      {"metadata",
       {{"siteName", "News Example"}, {"author", "A. Writer"}, {"language", "en"}, {"wordCount", 520}}},
  };
  return doc;
}

int load(const fs::path& dir, const std::string& key, std::size_t count) {
  mivo_server_store::store::OpenOptions options;
  options.sync_each_commit = false;  // a failed load is started over
  auto library = mivo_server_store::store::ServerStore::open(
      dir, key.empty() ? std::nullopt : std::optional<std::string>(key), options);
  mivo_server_store::sqlite::SqliteStore store(library);
  std::mt19937 rng(42);
  const auto start = Clock::now();
  for (std::size_t i = 0; i < count; ++i) store.create_bookmark(realistic(rng, i), std::nullopt);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("loaded %zu bookmarks in %.1f s\n", count, seconds);
  return 0;
}

struct Db {
  sqlite3* db = nullptr;
  Db(const fs::path& path, const std::string& key, int flags) {
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
      const std::string error = sqlite3_errmsg(db);
      sqlite3_close(db);
      throw std::runtime_error(path.string() + ": " + error);
    }
    if (!key.empty()) {
      const std::string pragma = "PRAGMA key = \"x'" + key + "'\";";
      sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr);
    }
    // The page cache of one of the store's read connections.
    sqlite3_exec(db, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
  }
  ~Db() { sqlite3_close(db); }
};

// The lexical search's statements as the store runs them, the store's own text (no category or type
// filter, first page of 25 as the route asks by default): the ranked full-text page, and when it is
// empty the substring fallback over the trigram index's candidates. Rows are read as the store reads them
// (text, unparsed: the store serves each save's stored read form).
class FloorQuery {
 public:
  explicit FloorQuery(sqlite3* db) {
    namespace sql = mivo_server_store::search_sql;
    ranked_ = prepare(db, sql::kRankedSnippets);
    // The store's own lower-casing (full Unicode), registered as the store registers it.
    sqlite3_create_function_v2(db, "mivo_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, lower,
                               nullptr, nullptr, nullptr);
    terms_ = prepare(db, sql::kTermHolds);
    candidates_ = prepare(db, sql::kCandidates);
    few_ = prepare(db, sql::kSubstringListSnippets);
    scan_ = prepare(db, sql::kSubstringScanSnippets);
    by_ids_ = prepare(db, sql::kByIds);
    order_ = prepare(db, sql::kRankedOrder);
    row_ = prepare(db, sql::kRankedRowSnippets);
    anchor_ = prepare(db, sql::kRankAnchor);
  }
  ~FloorQuery() {
    for (auto* s : {ranked_, terms_, candidates_, few_, scan_, by_ids_, order_, row_, anchor_})
      sqlite3_finalize(s);
  }

  // Reads the saves named by `ids` (a JSON array), in its order, as the store reads a fused list.
  std::size_t by_ids(const std::string& ids) {
    sqlite3_bind_text(by_ids_, 1, ids.c_str(), -1, SQLITE_TRANSIENT);
    return read(by_ids_);
  }
  FloorQuery(const FloorQuery&) = delete;
  FloorQuery& operator=(const FloorQuery&) = delete;

  // Walks `pages` pages of 25 of a full-text query as the store pages one over a store that does not
  // change: the first page by the ranked statement; every later page first finds where the last row
  // shown ranks now, the second then reads every match's rank, creation time and id once and sorts
  // them (the order the store keeps); it and every later page then read their rows from that order,
  // each page after the last row of the one before. Returns each page's seconds and rows shown.
  std::vector<std::pair<double, std::size_t>> pages(const std::string& query, std::size_t pages) {
    std::vector<std::pair<double, std::size_t>> seconds;
    const auto expression = mivo_server_store::index::match_query(query);
    if (!expression) return seconds;
    struct Hit {
      double score, created_at;
      std::int64_t rowid;
      std::string id;
    };
    std::vector<Hit> order;
    std::size_t at = 0;  // the order's first row of the next page
    std::string last;    // the id of the last row shown
    for (std::size_t p = 0; p < pages; ++p) {
      const auto start = Clock::now();
      std::size_t rows = 0;
      if (p == 0) {
        sqlite3_bind_text(ranked_, 1, expression->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(ranked_, 4, 26);
        sqlite3_bind_int64(ranked_, 8, 0);
        sqlite3_bind_int64(ranked_, 10, 25);
        while (sqlite3_step(ranked_) == SQLITE_ROW) {
          if (sqlite3_column_type(ranked_, 0) == SQLITE_NULL || ++rows > 25) continue;
          last = reinterpret_cast<const char*>(sqlite3_column_text(ranked_, 0));
          for (int col : {0, 1, 7})
            bytes_read_ += static_cast<std::size_t>(sqlite3_column_bytes(ranked_, col));
        }
        sqlite3_reset(ranked_);
        sqlite3_clear_bindings(ranked_);
        at = 25;
      } else {
        sqlite3_bind_text(anchor_, 1, expression->c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(anchor_, 2, last.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(anchor_) != SQLITE_ROW) return {};  // the last row shown is a live match
        sqlite3_reset(anchor_);
        if (p == 1) {
          sqlite3_bind_text(order_, 1, expression->c_str(), -1, SQLITE_TRANSIENT);
          while (sqlite3_step(order_) == SQLITE_ROW)
            order.push_back({sqlite3_column_double(order_, 1), sqlite3_column_double(order_, 2),
                             sqlite3_column_int64(order_, 0),
                             reinterpret_cast<const char*>(sqlite3_column_text(order_, 3))});
          sqlite3_reset(order_);
          std::sort(order.begin(), order.end(), [](const Hit& a, const Hit& b) {
            if (a.score != b.score) return a.score < b.score;
            if (a.created_at != b.created_at) return a.created_at > b.created_at;
            return a.id > b.id;
          });
        }
        for (std::size_t i = at; i < order.size() && i - at < 26; ++i) {
          sqlite3_bind_int64(row_, 1, order[i].rowid);
          sqlite3_bind_double(row_, 2, order[i].score);
          if (sqlite3_step(row_) == SQLITE_ROW && ++rows <= 25) {
            for (int col : {0, 1, 7})
              bytes_read_ += static_cast<std::size_t>(sqlite3_column_bytes(row_, col));
            last = order[i].id;
          }
          sqlite3_reset(row_);
        }
        at += 25;
      }
      seconds.emplace_back(std::chrono::duration<double>(Clock::now() - start).count(),
                           std::min<std::size_t>(rows, 25));
      if (rows <= 25) break;
    }
    return seconds;
  }

  // Runs one search as the store does; returns the rows read.
  std::size_t run(const std::string& query) {
    std::size_t rows = 0;
    if (const auto expression = mivo_server_store::index::match_query(query)) {
      sqlite3_bind_text(ranked_, 1, expression->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(ranked_, 4, 26);
      sqlite3_bind_int64(ranked_, 8, 0);
      sqlite3_bind_int64(ranked_, 10, 25);
      rows = read(ranked_);
    }
    if (rows > 0) return rows;
    std::string trimmed = query;
    trimmed.erase(0, trimmed.find_first_not_of(" \t\r\n"));
    trimmed.erase(trimmed.find_last_not_of(" \t\r\n") + 1);
    const std::string lowered = mivo_server_store::index::to_lower(trimmed);
    const auto candidates = mivo_server_store::index::substring_query(lowered);
    if (!candidates) return 0;  // not in the bench's mix
    sqlite3_bind_text(candidates_, 1, candidates->c_str(), -1, SQLITE_TRANSIENT);
    const auto few = static_cast<std::int64_t>(mivo_server_store::search_sql::kFewCandidates);
    sqlite3_bind_int64(candidates_, 2, few + 1);
    std::string list = "[";
    std::int64_t n = 0;
    while (sqlite3_step(candidates_) == SQLITE_ROW) {
      if (n++) list += ',';
      list += std::to_string(sqlite3_column_int64(candidates_, 0));
    }
    sqlite3_reset(candidates_);
    if (n == 0) return 0;
    if (mivo_server_store::index::proves_by_terms(lowered)) {
      sqlite3_bind_blob(terms_, 1, lowered.data(), static_cast<int>(lowered.size()), SQLITE_TRANSIENT);
      const bool held = sqlite3_step(terms_) == SQLITE_ROW && sqlite3_column_int64(terms_, 0) != 0;
      sqlite3_reset(terms_);
      if (!held) return 0;
    }
    std::string pattern = "%";
    for (char c : lowered) {
      if (c == '%' || c == '_' || c == '\\') pattern += '\\';
      pattern += c;
    }
    pattern += '%';
    sqlite3_stmt* s = n <= few ? few_ : scan_;
    sqlite3_bind_text(s, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, 26);
    sqlite3_bind_int64(s, 8, 0);
    const std::string nine = n <= few ? list + "]" : *candidates;
    sqlite3_bind_text(s, 9, nine.c_str(), -1, SQLITE_TRANSIENT);
    return read(s);
  }

 private:
  static sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    return s;
  }
  static void lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string out = mivo_server_store::index::to_lower(
        std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  // Reads every row's columns as text, as the store does (a row without an id is no hit).
  std::size_t read(sqlite3_stmt* s) {
    std::size_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (sqlite3_column_type(s, 0) == SQLITE_NULL) continue;
      for (int col : {0, 1, 7}) bytes_read_ += static_cast<std::size_t>(sqlite3_column_bytes(s, col));
      ++rows;
    }
    sqlite3_reset(s);
    return rows;
  }

  sqlite3_stmt* ranked_ = nullptr;
  sqlite3_stmt* terms_ = nullptr;
  sqlite3_stmt* candidates_ = nullptr;
  sqlite3_stmt* few_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* by_ids_ = nullptr;
  sqlite3_stmt* order_ = nullptr;
  sqlite3_stmt* row_ = nullptr;
  sqlite3_stmt* anchor_ = nullptr;
  std::size_t bytes_read_ = 0;
};

int search_floor(const fs::path& dir, const std::string& key, const std::string& query, double seconds) {
  Db d(dir / "store.sqlite", key, SQLITE_OPEN_READONLY);
  FloorQuery floor(d.db);
  std::size_t queries = 0, rows = 0;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    rows += floor.run(query);
    ++queries;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.1f %zu\n", static_cast<double>(queries) / elapsed, rows / std::max<std::size_t>(queries, 1));
  return 0;
}

// Pages 1 to <pages> of <query>: prints "<seconds> <rows shown>" for each page.
int page_floor(const fs::path& dir, const std::string& key, const std::string& query, std::size_t pages) {
  Db d(dir / "store.sqlite", key, SQLITE_OPEN_READONLY);
  FloorQuery floor(d.db);
  floor.pages(query, pages);  // warm-up
  const auto seconds = floor.pages(query, pages);
  if (seconds.empty()) return 2;
  for (const auto& [s, rows] : seconds) std::printf("%.6f %zu\n", s, rows);
  return 0;
}

// Misspellings that no save holds whose three-character sequences all occur in the vocabulary's words
// (one word run into the next without its first letter, "ramenamera"), so the trigram index alone
// cannot reject them: `count` of them, spread over the vocabulary.
std::vector<std::string> hidden_typos(std::size_t count) {
  std::mt19937 rng(7);
  const std::string sample = mivo_server_store::index::to_lower(realistic(rng, 0).dump());
  const auto in_a_word = [](const std::string& piece) {
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](const std::string& w) { return w.find(piece) != std::string::npos; });
  };
  std::vector<std::string> found;
  for (const auto& a : kWords) {
    for (const auto& b : kWords) {
      const std::string typo = a + b.substr(1);
      bool hidden = !in_a_word(typo) && sample.find(typo) == std::string::npos;
      for (std::size_t i = 0; hidden && i + 3 <= typo.size(); ++i) hidden = in_a_word(typo.substr(i, 3));
      if (hidden) found.push_back(typo);
    }
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count && i < found.size(); ++i) out.push_back(found[i * found.size() / count]);
  return out;
}

// Zipf-like over the vocabulary's order: the word of rank r is drawn with weight 1/r.
std::size_t zipf_rank(std::mt19937& rng) {
  std::vector<double> weights;
  for (std::size_t r = 1; r <= kWords.size(); ++r) weights.push_back(1.0 / static_cast<double>(r));
  std::discrete_distribution<std::size_t> word(weights.begin(), weights.end());
  return word(rng);
}

// `count` queries drawn from the vocabulary; with a library size, also selective ones (a save's number,
// found in the addresses of a few saves) and ones that match nothing (so the substring fallback runs:
// one the trigram index rejects, and misspellings it cannot), so the mix holds every kind of answer.
int queries(std::size_t count, unsigned seed, std::size_t size) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(1, 3);
  for (std::size_t i = 0; i < count; ++i) {
    std::string query;
    for (int w = length(rng); w > 0; --w) query += (query.empty() ? "" : " ") + kWords[zipf_rank(rng)];
    std::printf("%s\n", query.c_str());
  }
  if (size == 0) return 0;
  std::uniform_int_distribution<std::size_t> save(size / 2, size - 1);
  for (int i = 0; i < 3; ++i) std::printf("%zu\n", save(rng));
  std::printf("%s\n", kMidWord);
  std::printf("zeppelin\n");
  for (const auto& typo : hidden_typos(3)) std::printf("%s\n", typo.c_str());
  return 0;
}

// A save's number with as many digits as the largest: matched whole, never as the prefix of another.
int hybrid_queries(std::size_t count, unsigned seed, std::size_t size) {
  std::mt19937 rng(seed);
  std::size_t low = 1;
  while (low * 10 <= size - 1) low *= 10;
  std::uniform_int_distribution<std::size_t> save(low, std::max(low, size - 1));
  for (std::size_t i = 0; i < count; ++i) std::printf("%zu\n", save(rng));
  return 0;
}

std::int64_t count_of(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

int embedded(const fs::path& dir, const std::string& key) {
  Db d(dir / "store.sqlite", key, SQLITE_OPEN_READONLY);
  std::printf("%lld %lld\n",
              static_cast<long long>(count_of(d.db, "SELECT COUNT(*) FROM bookmark_chunk_embeddings")),
              static_cast<long long>(count_of(d.db, "SELECT COUNT(*) FROM bookmark_chunks")));
  return 0;
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Every stored vector, one after another, as the floor's in-memory set.
struct Vectors {
  std::size_t dim = 0;
  std::vector<std::int64_t> ids;
  std::vector<std::string> bookmarks;  // each passage's save
  std::vector<float> values;
};

Vectors load_vectors(sqlite3* db) {
  Vectors v;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT e.chunk_id, e.dim, e.vector, c.bookmark_id FROM bookmark_chunk_embeddings e "
                     "JOIN bookmark_chunks c ON c.id = e.chunk_id",
                     -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    const auto dim = static_cast<std::size_t>(sqlite3_column_int64(s, 1));
    if (v.dim == 0) v.dim = dim;
    if (dim != v.dim || static_cast<std::size_t>(sqlite3_column_bytes(s, 2)) != dim * sizeof(float)) continue;
    v.ids.push_back(sqlite3_column_int64(s, 0));
    v.bookmarks.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 3)));
    const auto* blob = static_cast<const float*>(sqlite3_column_blob(s, 2));
    v.values.insert(v.values.end(), blob, blob + dim);
  }
  sqlite3_finalize(s);
  return v;
}

float dot_portable(const float* a, const float* b, std::size_t n) {
  float sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float dot_fma(const float* a, const float* b, std::size_t n) {
  __m256 x = _mm256_setzero_ps();
  __m256 y = _mm256_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    x = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), x);
    y = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), y);
  }
  x = _mm256_add_ps(x, y);
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(x), _mm256_extractf128_ps(x, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s) + dot_portable(a + i, b + i, n - i);
}
#endif

// Sum of a[i] * b[i], with the wide instructions where the processor has them.
float dot(const float* a, const float* b, std::size_t n) {
#if defined(__x86_64__)
  static const bool kWide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (kWide) return dot_fma(a, b, n);
#endif
  return dot_portable(a, b, n);
}

// The saves of the 24 best passages for `query` over every vector (as many hits as the hybrid search
// takes), as a JSON array of their ids, each once, best first.
std::string scan(const Vectors& v, const float* query) {
  struct Hit {
    float score;
    std::size_t at;
  };
  std::vector<Hit> hits(v.ids.size());
  for (std::size_t i = 0; i < v.ids.size(); ++i) {
    hits[i] = {dot(query, v.values.data() + i * v.dim, v.dim), i};
  }
  const std::size_t keep = std::min<std::size_t>(24, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(),
                    [](const Hit& a, const Hit& b) { return a.score > b.score; });
  std::vector<const std::string*> seen;
  std::string list = "[";
  for (std::size_t i = 0; i < keep; ++i) {
    const std::string& id = v.bookmarks[hits[i].at];
    if (std::any_of(seen.begin(), seen.end(), [&](const std::string* s) { return *s == id; })) continue;
    seen.push_back(&id);
    if (list.size() > 1) list += ',';
    list += '"' + id + '"';
  }
  return list + "]";
}

// Runs one(i), which gives the rows it read, for each of the `count` queries of a mix in order,
// `rounds` times; prints "<median seconds> <mean rows>" per query (a round the machine's other work
// fell on moves a median little), then "mix <mean of the medians>".
template <class F>
void time_mix(std::size_t count, std::size_t rounds, F&& one) {
  std::vector<std::vector<double>> seconds(count);
  std::vector<std::size_t> rows(count);
  for (std::size_t round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < count; ++i) {
      const auto start = Clock::now();
      rows[i] += one(i);
      seconds[i].push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
  double total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto& s = seconds[i];
    std::sort(s.begin(), s.end());
    const double median = s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    std::printf("%.6f %.1f\n", median, static_cast<double>(rows[i]) / static_cast<double>(rounds));
    total += median;
  }
  std::printf("mix %.6f\n", total / static_cast<double>(count));
}

int hybrid_mix(const fs::path& dir, const std::string& key, std::size_t rounds, const fs::path& file) {
  const auto mix = read_lines(file);
  if (mix.empty() || rounds == 0) return 2;
  Db d(dir / "store.sqlite", key, SQLITE_OPEN_READONLY);
  const Vectors vectors = load_vectors(d.db);
  if (vectors.ids.empty()) return 2;
  FloorQuery floor(d.db);
  auto one = [&](std::size_t i) {
    const float* query = vectors.values.data() + ((i * 7919) % vectors.ids.size()) * vectors.dim;
    // The full-text hit, then every save the best passages name, read as the store reads them.
    return floor.run(mix[i]) + floor.by_ids(scan(vectors, query));
  };
  for (std::size_t i = 0; i < mix.size(); ++i) one(i);  // warm-up round
  time_mix(mix.size(), rounds, one);
  std::printf("vectors %zu %zu\n", vectors.ids.size(), vectors.dim);
  return 0;
}

int search_mix(const fs::path& dir, const std::string& key, std::size_t rounds, const fs::path& file) {
  const auto mix = read_lines(file);
  if (mix.empty() || rounds == 0) return 2;
  Db d(dir / "store.sqlite", key, SQLITE_OPEN_READONLY);
  FloorQuery floor(d.db);
  for (const auto& query : mix) floor.run(query);  // warm-up round
  time_mix(mix.size(), rounds, [&](std::size_t i) { return floor.run(mix[i]); });
  return 0;
}

int plain_size(const fs::path& dir, const std::string& key, const fs::path& out) {
  std::uintmax_t ours = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    const auto size = fs::file_size(fs::path((dir / "store.sqlite").string() + suffix), ec);
    if (!ec) ours += size;
  }
  Db source(dir / "store.sqlite", key, SQLITE_OPEN_READONLY);
  fs::remove(out);
  Db plain(out, "", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3_exec(plain.db, "CREATE TABLE bookmarks (id TEXT PRIMARY KEY, document TEXT NOT NULL)", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  sqlite3_prepare_v2(source.db, "SELECT id, document FROM bookmarks WHERE deleted_at IS NULL", -1, &read,
                     nullptr);
  sqlite3_prepare_v2(plain.db, "INSERT INTO bookmarks VALUES (?1, ?2)", -1, &write, nullptr);
  sqlite3_exec(plain.db, "BEGIN", nullptr, nullptr, nullptr);
  std::size_t count = 0, document_bytes = 0;
  while (sqlite3_step(read) == SQLITE_ROW) {
    sqlite3_bind_value(write, 1, sqlite3_column_value(read, 0));
    sqlite3_bind_value(write, 2, sqlite3_column_value(read, 1));
    document_bytes += static_cast<std::size_t>(sqlite3_column_bytes(read, 1));
    sqlite3_step(write);
    sqlite3_reset(write);
    ++count;
  }
  sqlite3_exec(plain.db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(read);
  sqlite3_finalize(write);
  const auto plain_bytes = fs::file_size(out);
  const double n = static_cast<double>(std::max<std::size_t>(count, 1));
  std::printf("%zu %.0f %.0f %.0f\n", count, static_cast<double>(ours) / n,
              static_cast<double>(plain_bytes) / n, static_cast<double>(document_bytes) / n);
  return 0;
}

int list_build(const fs::path& dir, const std::string& key, double seconds) {
  auto library = mivo_server_store::store::ServerStore::open(
      dir, key.empty() ? std::nullopt : std::optional<std::string>(key));
  const mivo_server_store::sqlite::SqliteStore store(library);
  const mivo_server_store::service::ListOptions first;  // 50, no cursor, no filter
  std::size_t pages = 0, bytes = 0;
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    std::string body = "{\"data\":[";
    const auto appended = store.append_bookmark_texts_at_once(first, "2026-01-01T00:00:00.000Z", body);
    if (!appended.ran) throw std::runtime_error("the list page was not read at once");
    bytes = body.size();
    ++pages;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%.1f %zu\n", elapsed / static_cast<double>(std::max<std::size_t>(pages, 1)) * 1e6, bytes);
  return 0;
}

}  // namespace

// Client `client`'s import saves (of `count`): realistic ones, each with a title holding "importbatch"
// and an address of its own, the same for every call.
std::vector<Json> import_saves(std::size_t client, std::size_t count) {
  std::mt19937 rng(static_cast<unsigned>(1000 + client));
  std::vector<Json> out;
  for (std::size_t i = 1; i <= count; ++i) {
    Json doc = realistic(rng, client * count + i);
    doc["url"] = "https://import.example/" + std::to_string(client) + "/" + std::to_string(i);
    doc["title"] = "importbatch save " + std::to_string(i) + " of client " + std::to_string(client) + " " +
                   doc["title"].get<std::string>();
    out.push_back(std::move(doc));
  }
  return out;
}

// A curl config string: quotes and backslashes escaped (JSON text holds no raw control characters).
std::string curl_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string sql_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// import-<c>.conf in <dir> for each of <clients> clients: curl's creates of that client's saves, one
// after another on one connection, to <url>/v2/bookmarks with the header <auth>.
int import_requests(const fs::path& dir, std::size_t count, std::size_t clients, const std::string& url,
                    const std::string& auth) {
  for (std::size_t c = 1; c <= clients; ++c) {
    std::ofstream out(dir / ("import-" + std::to_string(c) + ".conf"));
    bool first = true;
    for (const auto& doc : import_saves(c, count)) {
      if (!std::exchange(first, false)) out << "next\n";
      out << "url = " << curl_quoted(url + "/v2/bookmarks") << "\ninsecure\nsilent\nrequest = \"POST\"\n"
          << "output = \"/dev/null\"\nheader = " << curl_quoted(auth)
          << "\nheader = \"Content-Type: application/json\"\ndata = " << curl_quoted(doc.dump()) << "\n";
    }
  }
  return 0;
}

// The schema of the sqlite3 program's import: the server's bookmarks table with its indexes, its
// full-text index (same columns, tokenizer and prefixes), the rows that order search hits, the
// substring index and terms, and the passages with their full-text index.
constexpr const char* kPeerSchema = R"(PRAGMA journal_mode = WAL;
CREATE TABLE bookmarks (id TEXT PRIMARY KEY, document TEXT NOT NULL, created_at REAL NOT NULL,
  updated_at REAL NOT NULL, deleted_at REAL, url TEXT, title TEXT, read_form TEXT);
CREATE INDEX bookmarks_live_created ON bookmarks (deleted_at, created_at DESC, id DESC);
CREATE INDEX bookmarks_updated ON bookmarks (updated_at);
CREATE INDEX bookmarks_url ON bookmarks (url);
CREATE VIRTUAL TABLE bookmark_fts USING fts5(title, preview, body, tags, meta, content='',
  contentless_delete=1, tokenize='unicode61 remove_diacritics 2', prefix='3');
CREATE TABLE bookmark_chunks (id INTEGER PRIMARY KEY, bookmark_id TEXT NOT NULL, position INTEGER NOT NULL,
  text TEXT NOT NULL);
CREATE INDEX bookmark_chunks_bookmark ON bookmark_chunks (bookmark_id);
CREATE VIRTUAL TABLE bookmark_chunks_fts USING fts5(text, content='', contentless_delete=1,
  tokenize='unicode61 remove_diacritics 2', prefix='3');
CREATE VIRTUAL TABLE bookmark_substrings USING fts5(text, content='', contentless_delete=1, detail='none',
  tokenize='trigram case_sensitive 1');
CREATE TABLE bookmark_substring_terms (term BLOB PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE bookmark_search_keys (r INTEGER PRIMARY KEY, created_at REAL NOT NULL, id TEXT NOT NULL);
CREATE TRIGGER bookmark_search_keys_insert AFTER INSERT ON bookmarks WHEN NEW.deleted_at IS NULL BEGIN
  INSERT OR REPLACE INTO bookmark_search_keys (r, created_at, id) VALUES (NEW.rowid, NEW.created_at, NEW.id);
END;
)";

// <dir>/peer-schema.sql and peer-<c>.sql for each client: the same saves inserted as the server
// stores them (document, columns, full-text text, passages, substring text and terms), one
// transaction a save.
int import_peer_sql(const fs::path& dir, std::size_t count, std::size_t clients) {
  std::ofstream(dir / "peer-schema.sql") << kPeerSchema;
  for (std::size_t c = 1; c <= clients; ++c) {
    std::ofstream out(dir / ("peer-" + std::to_string(c) + ".sql"));
    out << ".timeout 60000\nPRAGMA synchronous = FULL;\n";
    std::size_t i = 0;
    for (const auto& doc : import_saves(c, count)) {
      const std::string id = "import-" + std::to_string(c) + "-" + std::to_string(++i);
      const std::string stored = doc.dump();
      const auto title = doc["title"].get<std::string>();
      const auto url = doc["url"].get<std::string>();
      const auto text = mivo_server_store::index::extract(doc);
      const std::string row = "(SELECT rowid FROM bookmarks WHERE id = " + sql_quoted(id) + ")";
      out << "BEGIN IMMEDIATE;\nINSERT INTO bookmarks (id, document, created_at, updated_at, url, title) "
             "VALUES ("
          << sql_quoted(id) << ", " << sql_quoted(stored)
          << ", (julianday('now') - 2440587.5) * 86400.0, (julianday('now') - 2440587.5) * 86400.0, "
          << sql_quoted(url) << ", " << sql_quoted(title) << ");\n"
          << "INSERT INTO bookmark_fts (rowid, title, preview, body, tags, meta) VALUES (" << row << ", "
          << sql_quoted(text.title) << ", " << sql_quoted(text.preview) << ", " << sql_quoted(text.body)
          << ", " << sql_quoted(text.tags) << ", " << sql_quoted(text.meta) << ");\n";
      using mivo_server_store::index::to_lower;
      const std::string lowered = to_lower(title) + "\n" + to_lower(url) + "\n" + to_lower(stored);
      out << "INSERT INTO bookmark_substrings (rowid, text) VALUES (" << row << ", " << sql_quoted(lowered)
          << ");\n";
      for (const auto& term : mivo_server_store::index::substring_terms(lowered))
        out << "INSERT OR IGNORE INTO bookmark_substring_terms (term) VALUES (CAST(" << sql_quoted(term)
            << " AS BLOB));\n";
      std::size_t position = 0;
      for (const auto& passage : mivo_server_store::index::chunk(text.passage_source())) {
        out << "INSERT INTO bookmark_chunks (bookmark_id, position, text) VALUES (" << sql_quoted(id) << ", "
            << position++ << ", " << sql_quoted(passage) << ");\n"
            << "INSERT INTO bookmark_chunks_fts (rowid, text) VALUES (last_insert_rowid(), "
            << sql_quoted(passage) << ");\n";
      }
      out << "COMMIT;\n";
    }
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.size() == 4 && args[0] == "load") return load(args[1], args[2], std::stoul(args[3]));
  if (args.size() == 6 && args[0] == "import-requests")
    return import_requests(args[1], std::stoul(args[2]), std::stoul(args[3]), args[4], args[5]);
  if (args.size() == 4 && args[0] == "import-peer")
    return import_peer_sql(args[1], std::stoul(args[2]), std::stoul(args[3]));
  if (args.size() == 5 && args[0] == "page-floor")
    return page_floor(args[1], args[2], args[3], std::stoul(args[4]));
  if (args.size() == 5 && args[0] == "search-floor")
    return search_floor(args[1], args[2], args[3], std::stod(args[4]));
  if (args.size() == 4 && args[0] == "plain-size") return plain_size(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "list-build") return list_build(args[1], args[2], std::stod(args[3]));
  if ((args.size() == 3 || args.size() == 4) && args[0] == "queries")
    return queries(std::stoul(args[1]), static_cast<unsigned>(std::stoul(args[2])),
                   args.size() == 4 ? std::stoul(args[3]) : 0);
  if (args.size() == 5 && args[0] == "search-mix")
    return search_mix(args[1], args[2], std::stoul(args[3]), args[4]);
  if (args.size() == 4 && args[0] == "hybrid-queries")
    return hybrid_queries(std::stoul(args[1]), static_cast<unsigned>(std::stoul(args[2])),
                          std::stoul(args[3]));
  if (args.size() == 3 && args[0] == "embedded") return embedded(args[1], args[2]);
  if (args.size() == 5 && args[0] == "hybrid-mix")
    return hybrid_mix(args[1], args[2], std::stoul(args[3]), args[4]);
  std::fprintf(stderr,
               "usage: library_tool load|search-floor|page-floor|plain-size|list-build|queries|search-mix|"
               "hybrid-queries|embedded|hybrid-mix ...\n");
  return 2;
}

int main(int argc, char** argv) {
  try {
    return run({argv + 1, argv + argc});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "library_tool: %s\n", e.what());
    return 2;
  }
}
