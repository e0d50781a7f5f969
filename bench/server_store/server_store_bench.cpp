// Store speed beside its floors, on a real keyed database file:
//   create     SqliteStore::create_bookmark   vs a bare INSERT of the same JSON text
//   list page  SqliteStore::list_bookmarks     vs the bare indexed SELECT of the same page
//   lexical    SqliteStore::search (Lexical)   vs the bare FTS5 MATCH on the same file
//   vector     ServerStore::vector_search      vs an in-memory dot-product scan of the same vectors
//   hybrid     SqliteStore::search (Hybrid)    vs the two floors together
// Sizes: 10k and 100k bookmarks (one passage each); MIVO_BENCH_SIZES="1000,5000" overrides.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Fills a fresh keyed store with n generated bookmarks, then times the store's calls and a bare
// counterpart of each over the same data. main picks the sizes and calls run once for each; the
// stages of run must keep their order, since later ones read the rows and vectors that earlier
// ones wrote. measure turns a lambda into percentiles and report prints two such results as a
// ratio. Raw is a second connection to the store's own database file and carries the SQL floors.
// The random generators have fixed seeds, so repeated runs work on the same data.
const std::string kKey(64, 'a');
constexpr std::size_t kDim = 1024;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
  double p50 = 0, p95 = 0;
};

// Calls f with 0 to runs - 1 and times each call on its own, so per-call setup inside f counts
// too. runs must be at least 1, because the percentiles index into the sorted samples.
template <class F>
Stats measure(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f(i);
    t.push_back(micros(Clock::now() - start));
  }
  std::sort(t.begin(), t.end());
  // With 200 samples this picks indexes 100 and 190. With 10 samples p95 is index 9, simply the
  // slowest call.
  return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 95 / 100)]};
}

void report(const char* what, std::size_t n, Stats ours, Stats floor) {
  std::printf(
      "%-10s n=%-7zu p50 %10.1f us  p95 %10.1f us | floor p50 %10.1f us  p95 %10.1f us | ratio p50 %6.2fx  "
      "p95 %6.2fx\n",
      what, n, ours.p50, ours.p95, floor.p50, floor.p95, ours.p50 / floor.p50, ours.p95 / floor.p95);
  std::fflush(stdout);
}

class Raw {
 public:
  explicit Raw(const fs::path& file) {
    sqlite3_open(file.c_str(), &db_);
    // SQLCipher takes 64 hex digits in the x'...' form as the raw key and skips passphrase
    // derivation. The key must be set before anything else reads the database.
    exec("PRAGMA key = \"x'" + kKey + "'\";");
  }
  ~Raw() { sqlite3_close(db_); }
  void exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    return s;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Built once, on the first call, from its own generator, so the caller's random sequence is not
// disturbed. Words have 4 to 9 lowercase letters.
const std::vector<std::string>& words() {
  static const std::vector<std::string> w = [] {
    std::vector<std::string> out;
    std::mt19937 rng(7);
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 5000; ++i) {
      std::string word;
      const int len = 4 + static_cast<int>(rng() % 6);
      for (int k = 0; k < len; ++k) word += letters[rng() % letters.size()];
      out.push_back(word);
    }
    return out;
  }();
  return w;
}

std::string sentence(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += words()[rng() % words().size()];
  }
  return s;
}

// A fixed-length word that names one bookmark, so a query for it has one full-text hit.
std::string code(std::size_t i) {
  // Writes i as six base-26 digits, lowest first: 27 gives 1, 1, 0, 0, 0, 0 and so "qbbaaaa".
  // Names stay distinct for i below 26^6, about 308 million.
  std::string out = "q";
  for (int k = 0; k < 6; ++k) {
    out += static_cast<char>('a' + i % 26);
    i /= 26;
  }
  return out;
}

// Builds an FTS5 prefix query: pasta becomes "pasta"*. The word is not escaped, so it must not
// contain a double quote; the generated words hold letters only.
std::string prefix_match(const std::string& word) {
  std::string out(1, '"');
  out.append(word);
  out.append("\"*");
  return out;
}

// Scales the vector to length 1, which makes the dot product of two of them their cosine
// similarity.
std::vector<float> random_vector(std::mt19937& rng) {
  std::normal_distribution<float> d;
  std::vector<float> v(kDim);
  float norm = 0;
  for (auto& x : v) {
    x = d(rng);
    norm += x * x;
  }
  norm = std::sqrt(norm);
  for (auto& x : v) x /= norm;
  return v;
}

void run(std::size_t n) {
  // tmpfs by default, so commits measure the store's own work rather than the disk's fsync latency.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the bench writes the environment
  const char* base = std::getenv("MIVO_BENCH_DIR");
  std::string pattern = std::string(base                           ? base
                                    : fs::is_directory("/dev/shm") ? "/dev/shm"
                                                                   : "/tmp") +
                        "/mivo-bench-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
  const fs::path dir = mkdtemp(pattern.data());
  auto library = mivo_server_store::store::ServerStore::open(dir / "store", kKey);
  mivo_server_store::sqlite::SqliteStore store(library);
  Raw raw(library->database_path());
  raw.exec("CREATE TABLE bench_raw (id TEXT PRIMARY KEY, document TEXT NOT NULL)");
  std::mt19937 rng(42);

  // create
  std::vector<Json> docs;
  docs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The title ends in this bookmark's code, which the hybrid stage later searches for.
    docs.push_back({{"title", sentence(rng, 5) + " " + code(i)},
                    {"content", sentence(rng, 40)},
                    {"category", i % 7 == 0 ? "food" : "other"},
                    {"url", "https://example.com/" + std::to_string(i)}});
  }
  Stats create = measure(static_cast<int>(n), [&](int i) {
    store.create_bookmark(docs[static_cast<std::size_t>(i)], std::nullopt);
  });
  sqlite3_stmt* insert = raw.prepare("INSERT INTO bench_raw (id, document) VALUES (?1, ?2)");
  Stats create_floor = measure(static_cast<int>(n), [&](int i) {
    // Serialising happens inside the timed call, so the floor pays for producing the JSON text as
    // well as for the insert.
    const std::string text = docs[static_cast<std::size_t>(i)].dump();
    const std::string id = std::to_string(i);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
    // No transaction is open on this connection, so each step commits by itself. The reset must
    // follow before the next call can bind new values.
    sqlite3_step(insert);
    sqlite3_reset(insert);
  });
  sqlite3_finalize(insert);
  report("create", n, create, create_floor);

  // list page (limit 50), first pages and pages further down
  std::vector<std::optional<std::string>> cursors = {std::nullopt};
  {
    mivo_server_store::service::ListOptions o;
    o.limit = 50;
    // Follows the cursors from page to page before any timing starts. The list ends up with at
    // most 21 entries, the first being the absent cursor of the first page, and fewer when the
    // pages run out.
    for (int i = 0; i < 20; ++i) {
      auto page = store.list_bookmarks(o);
      if (!page.next_cursor) break;
      o.cursor = page.next_cursor;
      cursors.push_back(o.cursor);
    }
  }
  Stats list = measure(200, [&](int i) {
    mivo_server_store::service::ListOptions o;
    o.limit = 50;
    // Cycles through the collected pages: with 21 cursors, call 21 is back at the first page.
    o.cursor = cursors[static_cast<std::size_t>(i) % cursors.size()];
    benchmark::DoNotOptimize(store.list_bookmarks(o));
  });
  sqlite3_stmt* page = raw.prepare(
      "SELECT id, document, created_at FROM bookmarks WHERE deleted_at IS NULL ORDER BY created_at DESC, id "
      "DESC LIMIT 51");
  Stats list_floor = measure(200, [&](int) {
    std::size_t bytes = 0;
    while (sqlite3_step(page) == SQLITE_ROW) bytes += static_cast<std::size_t>(sqlite3_column_bytes(page, 1));
    sqlite3_reset(page);
    benchmark::DoNotOptimize(bytes);
  });
  sqlite3_finalize(page);
  report("list page", n, list, list_floor);

  // embeddings for every passage, kept in memory for the floor
  std::vector<float> matrix;
  std::vector<std::int64_t> chunk_ids;
  // Ends when no passage is left without a vector, so each batch of up to 512 has to be stored
  // before the next fetch.
  for (;;) {
    auto pending = library->pending_chunk_embeddings("bench", 0, 512);
    if (pending.empty()) break;
    std::vector<std::pair<std::int64_t, std::vector<float>>> batch;
    for (const auto& p : pending) {
      auto v = random_vector(rng);
      // Row r of matrix starts at r * kDim and belongs to chunk_ids[r], so both must grow
      // together. The copy comes before v is moved into the batch. At 100000 passages the matrix
      // takes about 410 MB.
      matrix.insert(matrix.end(), v.begin(), v.end());
      chunk_ids.push_back(p.id);
      batch.emplace_back(p.id, std::move(v));
    }
    library->put_chunk_embeddings("bench", kDim, batch);
  }
  const std::size_t passages = chunk_ids.size();

  // lexical
  std::vector<std::string> queries;
  queries.reserve(100);
  for (int i = 0; i < 100; ++i) queries.push_back(words()[rng() % words().size()]);
  Stats lexical = measure(100, [&](int i) {
    mivo_server_store::service::SearchRequest r;
    r.query = queries[static_cast<std::size_t>(i)];
    r.mode = mivo_server_store::service::SearchMode::Lexical;
    r.limit = 20;
    benchmark::DoNotOptimize(store.search(r));
  });
  // bm25 returns smaller values for better matches, so ascending order puts the best first. The
  // limit is one more than the 20 results asked of the store.
  sqlite3_stmt* fts = raw.prepare(
      "SELECT rowid FROM bookmark_fts WHERE bookmark_fts MATCH ?1 ORDER BY bm25(bookmark_fts, 8.0, 4.0, 1.0, "
      "3.0, 0.5) "
      "LIMIT 21");
  Stats lexical_floor = measure(100, [&](int i) {
    const std::string expr = prefix_match(queries[static_cast<std::size_t>(i)]);
    sqlite3_bind_text(fts, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
    // The empty body is intended: stepping to the end makes SQLite produce every row.
    while (sqlite3_step(fts) == SQLITE_ROW) {
    }
    sqlite3_reset(fts);
  });
  sqlite3_finalize(fts);
  report("lexical", passages, lexical, lexical_floor);

  // vector
  const int vector_runs = n > 20000 ? 10 : 30;
  std::vector<std::vector<float>> qv;
  qv.reserve(static_cast<std::size_t>(vector_runs));
  for (int i = 0; i < vector_runs; ++i) qv.push_back(random_vector(rng));
  Stats vector = measure(vector_runs, [&](int i) {
    benchmark::DoNotOptimize(library->vector_search("bench", qv[static_cast<std::size_t>(i)], 24));
  });
  // Scores every passage against q, then orders only the best 24, the same count asked of
  // vector_search. The std::min keeps the sort range valid when there are fewer passages.
  auto scan = [&](const std::vector<float>& q) {
    std::vector<std::pair<float, std::int64_t>> scores(passages);
    for (std::size_t r = 0; r < passages; ++r) {
      const float* row = &matrix[r * kDim];
      float s = 0;
      for (std::size_t k = 0; k < kDim; ++k) s += q[k] * row[k];
      scores[r] = {s, chunk_ids[r]};
    }
    std::partial_sort(scores.begin(),
                      scores.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(24, scores.size())),
                      scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    benchmark::DoNotOptimize(scores.data());
  };
  Stats vector_floor = measure(vector_runs, [&](int i) { scan(qv[static_cast<std::size_t>(i)]); });
  report("vector", passages, vector, vector_floor);

  // hybrid: rare queries, so the fused path runs
  Stats hybrid = measure(vector_runs, [&](int i) {
    mivo_server_store::service::SearchRequest r;
    // The modulo keeps the index below n, so the code belongs to a stored bookmark: with n =
    // 10000, i = 2 gives 15838 % 10000 = 5838. The floor below uses the same formula and the same
    // vectors.
    r.query = code(static_cast<std::size_t>(i) * 7919 % n);
    r.mode = mivo_server_store::service::SearchMode::Hybrid;
    r.limit = 20;
    r.embedding = mivo_server_store::service::QueryEmbedding{"bench", qv[static_cast<std::size_t>(i)]};
    benchmark::DoNotOptimize(store.search(r));
  });
  // The lexical stage finalized its statement, so the query is prepared again.
  fts = raw.prepare(
      "SELECT rowid FROM bookmark_fts WHERE bookmark_fts MATCH ?1 ORDER BY bm25(bookmark_fts, 8.0, 4.0, 1.0, "
      "3.0, 0.5) "
      "LIMIT 21");
  // Each sample holds one text match plus one full vector scan, run one after the other.
  Stats hybrid_floor = measure(vector_runs, [&](int i) {
    const std::string expr = prefix_match(code(static_cast<std::size_t>(i) * 7919 % n));
    sqlite3_bind_text(fts, 1, expr.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(fts) == SQLITE_ROW) {
    }
    sqlite3_reset(fts);
    scan(qv[static_cast<std::size_t>(i)]);
  });
  sqlite3_finalize(fts);
  report("hybrid", passages, hybrid, hybrid_floor);

  library.reset();
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing.
  fs::remove_all(dir, ec);
}

}  // namespace

int main() try {
  std::vector<std::size_t> sizes = {10000, 100000};
  // A set variable replaces both defaults. A part that is not a number, including an empty one as
  // in "1000,,5000", makes std::stoul throw, which ends the program with exit code 1.
  if (const char* env = std::getenv("MIVO_BENCH_SIZES")) {  // NOLINT(concurrency-mt-unsafe): no thread yet
    sizes.clear();
    std::stringstream in(env);
    std::string part;
    while (std::getline(in, part, ',')) sizes.push_back(std::stoul(part));
  }
  std::printf("server store (keyed SQLCipher file, %zu-dimension vectors)\n", kDim);
  for (auto n : sizes) run(n);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "server-store: %s\n", e.what());
  return 1;
}
