/*
 * Turns texts into vectors of length one with a model on local disk, which the first embed call
 * downloads if needed and opens. embed holds the model mutex while load_locked fetches, checks and
 * stores the model, then run_locked encodes the texts in batches. try_embed does not load: it
 * answers only once the ready flag is set. During a download a DownloadWatch thread measures the
 * models folder and reports its growth, and it is stopped before the final success or failure is
 * reported.
 */
#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "mivo_base/mutex.hpp"
#include "mivo_embed/embedder.hpp"
#include "mivo_embed/encoder.hpp"
#include "mivo_embed/tokenizer.hpp"

namespace mivo_embed {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBatch = 16;
constexpr std::uint64_t kProgressStep = 8ULL * 1024 * 1024;
// Fifteen ticks of 100 ms put 1.5 seconds between measurements, while a stop request is noticed
// within about one tick.
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr int kTicksPerMeasure = 15;

// Tests before adding, since unsigned addition would wrap to a small number: with `a` one below
// the maximum and `b` 5, the result is the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// The tokenizer configuration's own limit, when it states one.
std::optional<std::size_t> configured_max_length(const fs::path& tokenizer_config) {
  std::ifstream in(tokenizer_config);
  if (!in) return std::nullopt;
  // Parsing without exceptions gives a discarded value on bad JSON, which fails the object test
  // below. An integer too large for 64 bits is read as a floating-point number, so it counts as no
  // limit.
  const auto j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object() || !j.contains("model_max_length") || !j["model_max_length"].is_number_unsigned())
    return std::nullopt;
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(j["model_max_length"].get<std::uint64_t>(), 1u << 30));
}

// A thread that runs the download watch until stopped; joined on destruction.
class DownloadWatch {
 public:
  // Returns once the first report is out (or after a second at most), so that report shows the
  // folder as it was before the download began.
  DownloadWatch(const fs::path& folder, std::shared_ptr<const ProgressCallback> callback,
                std::uint64_t total) {
    // Shared with the thread, because the wait below may time out and this constructor return
    // before the first report is made.
    auto first = std::make_shared<std::promise<void>>();
    auto reported = first->get_future();
    try {
      thread_ = std::thread([this, folder, callback = std::move(callback), total, first] {
        bool signalled = false;
        const ProgressCallback forward = [&](const EmbedProgress& p) {
          (*callback)(p);
          // A promise can be fulfilled only once, and a second set_value would throw, hence the
          // flag.
          if (!std::exchange(signalled, true)) first->set_value();
        };
        LocalBgeM3::watch_download(folder, stop_, last_reported_, forward, total);
      });
      // Linux allows 15 characters for a thread name, and this one uses them all.
      pthread_setname_np(thread_.native_handle(), "bge-m3-download");
      reported.wait_for(std::chrono::seconds(1));
    } catch (const std::system_error&) {
      // Loading goes on without progress reports.
    }
  }
  DownloadWatch(const DownloadWatch&) = delete;
  DownloadWatch& operator=(const DownloadWatch&) = delete;
  ~DownloadWatch() { stop(); }
  // May be called again, as the destructor does after load_locked: a joined thread is no longer
  // joinable. The join also means that no report can follow the return.
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> last_reported_{0};
  std::thread thread_;
};

}  // namespace

struct LocalBgeM3::Model {
  Tokenizer tokenizer;
  XlmRobertaEncoder encoder;
};

// Counts regular files in all subfolders, unfinished `.part` files included, which is what lets
// progress be read from disk. Links are not followed, so they cannot cause loops. A missing folder
// counts as 0, and an entry that vanishes meanwhile is skipped.
std::uint64_t dir_size(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    if (entry_ec) continue;
    if (fs::is_regular_file(status)) {
      const auto size = it->file_size(entry_ec);
      if (!entry_ec) total = saturating_add(total, size);
    } else if (fs::is_directory(status)) {
      total = saturating_add(total, dir_size(it->path()));
    }
  }
  return total;
}

LocalBgeM3::LocalBgeM3(fs::path models_dir, ModelSource source, HubSettings hub)
    : models_dir_(std::move(models_dir)), source_(std::move(source)), hub_(std::move(hub)) {}

LocalBgeM3::~LocalBgeM3() = default;

LocalBgeM3& LocalBgeM3::with_progress(ProgressCallback callback) {
  mivo_base::MutexLock lock(progress_mutex_);
  // Held by shared pointer so that a load under way keeps the callback it started with, even if
  // another replaces it here. An empty callback turns reports off.
  progress_ = callback ? std::make_shared<const ProgressCallback>(std::move(callback)) : nullptr;
  return *this;
}

std::shared_ptr<const ProgressCallback> LocalBgeM3::progress() const {
  mivo_base::MutexLock lock(progress_mutex_);
  return progress_;
}

std::string_view LocalBgeM3::model_name() const { return source_.name; }
std::size_t LocalBgeM3::dim() const { return source_.dim; }
bool LocalBgeM3::is_ready() const { return ready_.load(std::memory_order_acquire); }

void LocalBgeM3::watch_download(const fs::path& folder, const std::atomic<bool>& stop,
                                std::atomic<std::uint64_t>& last_reported, const ProgressCallback& callback,
                                std::uint64_t total) {
  while (!stop.load()) {
    const std::uint64_t size = dir_size(folder);
    const std::uint64_t last = last_reported.load();
    // Zero stands for nothing reported yet, so an empty folder is reported at each measurement.
    // After a report at 10 MiB the next comes at 18 MiB or more.
    if (last == 0 || size >= saturating_add(last, kProgressStep)) {
      last_reported.store(size);
      callback(Downloading{std::min(size, total), total});
    }
    for (int i = 0; i < kTicksPerMeasure; ++i) {
      if (stop.load()) return;
      std::this_thread::sleep_for(kTick);
    }
  }
}

// Fetches what is missing and opens the model; returns the error text on failure.
std::optional<std::string> LocalBgeM3::load_locked() {
  const auto callback = progress();
  std::optional<DownloadWatch> watch;
  // Starts before fetch_missing so that the first report shows the folder as it was. It is
  // declared outside the try block so that the failure path can stop it too.
  if (callback && dir_size(models_dir_) < source_.expected_bytes)
    watch.emplace(models_dir_, callback, source_.expected_bytes);

  std::optional<std::string> error;
  try {
    const fs::path dir = models_dir_ / source_.name;
    fetch_missing(source_, hub_, dir);
    auto encoder = XlmRobertaEncoder::load(dir);
    if (static_cast<std::size_t>(encoder.config().hidden_size) != source_.dim)
      throw ModelError("model gives vectors of " + std::to_string(encoder.config().hidden_size) +
                       " values, expected " + std::to_string(source_.dim));
    // The smallest limit wins: 512 from the source, 8192 from the encoder and 256 from the
    // tokenizer configuration give 256.
    std::size_t max_length = std::min(source_.max_tokens, encoder.config().max_sequence());
    if (const auto configured = configured_max_length(dir / "tokenizer_config.json"))
      max_length = std::min(max_length, *configured);
    auto tokenizer = Tokenizer::from_file(dir / "tokenizer.json", max_length);
    // A larger vocabulary could yield token ids for which the encoder has no embedding row.
    if (tokenizer.vocab_size() > static_cast<std::size_t>(encoder.config().vocab_size))
      throw ModelError("tokenizer vocabulary is larger than the model's");
    // Assigned last, so a failure above leaves `model_` empty and the next embed call tries again.
    model_ = std::make_unique<Model>(Model{std::move(tokenizer), std::move(encoder)});
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Must come before the final callback, or a late Downloading report could follow Ready or
  // Failed.
  if (watch) watch->stop();

  if (error) {
    // Only the first failure is printed and reported; later ones just return their text to the
    // caller.
    if (!unavailable_reported_.exchange(true)) {
      std::fprintf(
          stderr,
          "mivo-server: embeddings unavailable (%s); search and Ask Mivo continue with the text index only\n",
          error->c_str());
      if (callback) (*callback)(Failed{*error});
    }
    return error;
  }
  ready_.store(true, std::memory_order_release);
  // Runs while embed still holds the model mutex, so a callback must not wait for another embed
  // call.
  if (callback) (*callback)(Ready{});
  return std::nullopt;
}

// Needs `model_` set and the model mutex held. The result is all or nothing: an exception in a
// later batch drops the vectors already made.
EmbedResult LocalBgeM3::run_locked(const std::vector<std::string>& texts) {
  Vectors vectors;
  vectors.reserve(texts.size());
  try {
    // Forty texts run as batches of 16, 16 and 8.
    for (std::size_t start = 0; start < texts.size(); start += kBatch) {
      std::vector<std::vector<std::int64_t>> batch;
      for (std::size_t i = start; i < std::min(texts.size(), start + kBatch); ++i)
        batch.push_back(model_->tokenizer.encode(texts[i]));
      for (auto& v : model_->encoder.first_token(batch)) {
        double sum = 0;
        for (const float x : v) sum += static_cast<double>(x) * x;
        const auto norm = static_cast<float>(std::sqrt(sum));
        // Divides by the Euclidean length: (3, 4) has length 5 and becomes (0.6, 0.8). The tiny
        // addend leaves an all-zero vector at zero instead of dividing by zero.
        for (float& x : v) x /= norm + 1e-12f;
        vectors.push_back(std::move(v));
      }
    }
  } catch (const std::exception& e) {
    return EmbedError{EmbedError::Kind::kFailed, e.what()};
  }
  // Callers match vectors to texts by position, so a differing count is an error rather than a
  // shorter list.
  if (vectors.size() != texts.size())
    return EmbedError{EmbedError::Kind::kFailed, "expected " + std::to_string(texts.size()) +
                                                     " vectors, got " + std::to_string(vectors.size())};
  return vectors;
}

// The first call may last as long as the whole download, and other callers wait on the mutex
// meanwhile. kUnavailable means the model could not be loaded, kFailed that encoding went wrong.
EmbedResult LocalBgeM3::embed(const std::vector<std::string>& texts) {
  if (texts.empty()) return Vectors{};
  mivo_base::MutexLock lock(model_mutex_);
  if (!model_) {
    if (auto error = load_locked()) return EmbedError{EmbedError::Kind::kUnavailable, std::move(*error)};
  }
  return run_locked(texts);
}

std::optional<EmbedResult> LocalBgeM3::try_embed(const std::vector<std::string>& texts) {
  if (texts.empty()) return EmbedResult{Vectors{}};
  // The flag is set after `model_` is stored, so passing this test is what allows run_locked to
  // use the model without checking it.
  if (!is_ready()) return std::nullopt;
  mivo_base::MutexLock lock(model_mutex_);  // loaded: waits at most for a running batch
  return run_locked(texts);
}

}  // namespace mivo_embed
