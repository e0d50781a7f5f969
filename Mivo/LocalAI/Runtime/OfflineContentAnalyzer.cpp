/*
 * Runs prompts through the on-device model for the Ask chat, through answer(), and for the bridge,
 * through the shorter generate(); both end in privateRun(). That checks the source, gets a
 * container from loadModel() and passes it to the longer generate(). Blocking runtime calls go to
 * the worker pool, while the state of the loaded model and the countdown is kept on the main
 * thread without a lock. The analyzer may be destroyed during a co_await, so privateRun() and
 * loadModel() test a QPointer before they touch members again.
 */
#include "LocalAI/Runtime/OfflineContentAnalyzer.hpp"

#include <unistd.h>

#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <coroutine>

#include "Data/FailureSentence.hpp"
#include "Data/NextSignal.hpp"
#include "Data/OffMain.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"

namespace mivo {
namespace {

constexpr std::uint64_t kSixteenGiB = 17'179'869'184ULL;

// An identifier that names no known variant gives an empty optional, which equals neither value,
// so it counts as not large.
bool isLargeVariant(const QString& variantID) {
  const std::optional<ModelVariant> variant = model_variant::fromRawValue(variantID);
  return variant == ModelVariant::quality8Bit || variant == ModelVariant::full16Bit;
}

OfflineModelManagerError notInstalled() {
  return OfflineModelManagerError::simple(OfflineModelManagerError::Case::modelNotInstalled);
}

// Must stay callable outside a catch block, so it rethrows the stored exception to recover its
// type. Something not derived from std::exception has no text to show and gets the fixed sentence.
QString describeAnalysisFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return failureSentence(error);
  } catch (...) {
    return QStringLiteral("Unknown error.");
  }
}

// Resumes the awaiting coroutine from `context`'s event queue, after the calls already posted there.
struct AfterPostedCalls {
  QObject* context;
  bool await_ready() const noexcept { return false; }
  // The handle is queued even when `context` lives on the current thread. Qt delivers posted
  // events of equal priority to one object in order, so calls queued earlier on `context` run
  // first.
  void await_suspend(std::coroutine_handle<> waiting) const {
    QMetaObject::invokeMethod(context, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
  }
  void await_resume() const noexcept {}
};

}  // namespace

// utf8_ is built from errorDescription(), which reads case_ and message_, so those two must stay
// declared before it. Storing the bytes keeps the pointer from what() valid as long as the
// exception lives.
OfflineContentAnalyzerError::OfflineContentAnalyzerError(Case c, QString message)
    : case_(c), message_(std::move(message)), utf8_(errorDescription().toStdString()) {}

QString OfflineContentAnalyzerError::errorDescription() const {
  switch (case_) {
    case Case::inferenceFailed:
      return QStringLiteral("Offline AI could not complete the analysis: ") + message_;
    case Case::disabled:
      return QStringLiteral("Offline AI is disabled.");
    case Case::modelNotReady:
      return QStringLiteral("Download the offline model before using Smart Import analysis.");
    case Case::emptyInput:
      return QStringLiteral("No content was available to analyze.");
    case Case::invalidResponse:
      return QStringLiteral("The offline model returned an invalid analysis.");
  }
  return {};
}

OfflineContentAnalyzer::OfflineContentAnalyzer(OnDeviceModelSource& source, OnDeviceRuntime& runtime,
                                               Options options, QObject* parent)
    : OnDeviceModel(parent), source_(source), runtime_(runtime), options_(options) {
  // If the memory cannot be read this stays 0, which keyValueTokenLimit() treats as a small
  // machine: 3072 tokens.
  if (options_.physicalMemory == 0) options_.physicalMemory = machineMemory();
  // A load and a generation may run side by side; a second generation waits for the model.
  workers_.setMaxThreadCount(2);
  eviction_.setSingleShot(true);
  // A coarse timer may be off by about 5 percent, so 600 s can become 570 to 630 s, which does not
  // matter for an unload.
  eviction_.setTimerType(Qt::CoarseTimer);
  connect(&eviction_, &QTimer::timeout, this, &OfflineContentAnalyzer::unload);
}

// Worker jobs use the runtime by plain pointer or through a container, so the pool must be empty
// before the members go. Raising the flag first makes a running generation end at its next token;
// a load has no such flag and is waited out in full.
OfflineContentAnalyzer::~OfflineContentAnalyzer() {
  shuttingDown_->store(true);
  workers_.waitForDone();
}

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. The entries are joined by newlines, so a sentence may run on over a line break.
const QString& OfflineContentAnalyzer::askInstructions() {
  static const QString instructions =
      QStringList{
          QStringLiteral(
              "You are Ask Mivo running privately on the user's computer. Answer clearly and concisely."),
          QStringLiteral(
              "When a Cached saves section is supplied, answer only from those saves and cite supporting"),
          QStringLiteral(
              "entries inline as [1], [2], and so on. Never cite an entry that does not support the claim."),
          QStringLiteral(
              "Synthesize the evidence; never copy raw cache fields, tag dumps, captions, separators, or"),
          QStringLiteral(
              "metadata verbatim. Start with one short direct sentence. For multiple results, use at most"),
          QStringLiteral(
              "five Markdown bullets formatted exactly as \"- **Title** \u2014 useful one-sentence "
              "summary [1]\"."),
          QStringLiteral(
              "In every bullet, copy Title exactly from the cited SOURCE's TITLE field. Never combine the"),
          QStringLiteral("title or content of one source with another source's citation number."),
          QStringLiteral(
              "Do not repeat titles or facts. Keep paragraphs short and do not use numbered headings."),
          QStringLiteral(
              "If the cached evidence is insufficient, say so. Without a Cached saves section, do not claim"),
          QStringLiteral("to have searched the user's saves, bookmarks, location, account, or the internet. "
                         "If a request"),
          QStringLiteral(
              "asks you to change the user's library, say that the user should switch the answer source to"),
          QStringLiteral(
              "Mivo. Do not fabricate source cards, citations, personal facts, or completed actions."),
      }
          .join(QLatin1Char('\n'));
  return instructions;
}

// The bound covers prompt and answer together. A machine reporting 4,194,304 pages of 4096 bytes
// has exactly 16 GiB, is not below the limit, and gets 8192 tokens, or 16384 with a large variant;
// one page less gives 3072 for either.
int OfflineContentAnalyzer::keyValueTokenLimit(std::uint64_t physicalMemory,
                                               const QString& selectedVariantID) {
  if (physicalMemory < kSixteenGiB) return 3072;
  return isLargeVariant(selectedVariantID) ? 16384 : 8192;
}

std::uint64_t OfflineContentAnalyzer::machineMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 on failure, which would turn into a huge number once cast to unsigned. The
  // casts below come before the multiplication so that the product is formed in 64 bits even where
  // long is narrower.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

bool OfflineContentAnalyzer::isReady() const { return source_.isReady(); }

// Not installed is the one reason, and the Ask chat words it for its own screen.
std::optional<QString> OfflineContentAnalyzer::unavailableReason() const { return std::nullopt; }

QCoro::Task<QString> OfflineContentAnalyzer::answer(QString question, PartialHandler onPartial,
                                                    std::stop_token stop) {
  const QString prompt = question.trimmed();
  // Blank input is refused before the source is asked, so it reports emptyInput even while offline
  // AI is disabled.
  if (prompt.isEmpty()) throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::emptyInput);
  QCoro::Task<QString> run = privateRun(askInstructions(), prompt, kAnswerTokens, kAnswerTemperature,
                                        std::move(onPartial), std::move(stop));
  co_return co_await std::move(run);
}

QCoro::Task<QString> OfflineContentAnalyzer::generate(QString system, QString prompt, double temperature,
                                                      std::optional<int> maxNewTokens) {
  PartialHandler ignore = [](const QString&) {};
  // No limit gives 1200 tokens; 0 or -5 becomes 1, and 300 stays 300.
  const int tokens = maxNewTokens ? std::max(1, *maxNewTokens) : kBridgeTokens;
  QCoro::Task<QString> run = privateRun(std::move(system), std::move(prompt), tokens,
                                        static_cast<float>(temperature), std::move(ignore));
  co_return co_await std::move(run);
}

// The steps a private answer and the bridge share: switched on, a ready installation after at
// most one refresh, the cache bound of this machine, the load, one generation, the countdown.
QCoro::Task<QString> OfflineContentAnalyzer::privateRun(QString instructions, QString prompt,
                                                        int maxNewTokens, float temperature,
                                                        PartialHandler onPartial, std::stop_token stop) {
  QPointer<OfflineContentAnalyzer> self(this);
  // Finding the feature switched off also frees the model at once instead of leaving it to the
  // countdown.
  if (!source_.isEnabled()) {
    unload();
    throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::disabled);
  }
  if (!source_.isReady()) {
    QCoro::Task<void> refreshing = source_.refresh();
    co_await std::move(refreshing);
    // Tested before source_ is read again: it is a member, and the analyzer may have gone during
    // the refresh.
    if (!self) throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::modelNotReady);
    if (!source_.isReady()) {
      unload();
      throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::modelNotReady);
    }
  }
  // answer() has already trimmed its question, but a bridge prompt arrives here as given and may
  // be blank.
  const QString trimmed = prompt.trimmed();
  if (trimmed.isEmpty()) throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::emptyInput);
  const std::optional<OnDeviceInstallation> installed = source_.installation();
  if (!installed || installed->version.isEmpty())
    throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::modelNotReady);
  const int bound = keyValueTokenLimit(options_.physicalMemory, installed->variantID);

  // The failure is kept rather than thrown on, so that the countdown starts after success and
  // failure alike; a failed generation can still leave a model loaded.
  std::exception_ptr failure;
  QString text;
  try {
    QCoro::Task<LoadedContainer> loading = loadModel(installed->version);
    LoadedContainer container = co_await std::move(loading);
    if (!self)
      throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::inferenceFailed,
                                        QStringLiteral("The application is closing."));
    if (stop.stop_requested()) throw Cancelled();
    QCoro::Task<QString> generating = generate(std::move(container), instructions, trimmed, maxNewTokens,
                                               bound, temperature, std::move(onPartial), stop);
    text = co_await std::move(generating);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) self->scheduleEviction();
  // Sorts the failure for the caller. The analyzer's own errors and Cancelled pass unchanged;
  // others, such as a runtime error or modelNotInstalled, become inferenceFailed with their text
  // as the message.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const OfflineContentAnalyzerError&) {
      throw;
    } catch (const Cancelled&) {
      throw;
    } catch (const OnDeviceCancelled&) {
      // The caller's stop ends the answer as a cancellation; the application closing is a failure.
      if (stop.stop_requested()) throw Cancelled();
      throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::inferenceFailed,
                                        describeAnalysisFailure(failure));
    } catch (...) {
      throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::inferenceFailed,
                                        describeAnalysisFailure(failure));
    }
  }
  co_return text;
}

QCoro::Task<OfflineContentAnalyzer::LoadedContainer> OfflineContentAnalyzer::loadModel(QString version) {
  QPointer<OfflineContentAnalyzer> self(this);
  // Waiters look again after each finished load. With the wanted version loaded they share it;
  // after a failed load or one of another version, the first to resume starts its own and the rest
  // wait again.
  for (;;) {
    if (loaded_ && loaded_->version == version) {
      LoadedContainer current = loaded_->container;  // a named copy: GCC 12 loses `co_return member`
      co_return current;
    }
    if (!loading_) break;
    // One load at a time: wait for the running one, then look again.
    auto finished = nextSignal(this, &OfflineContentAnalyzer::loadFinished);
    co_await finished;
    if (!self) throw notInstalled();
  }
  if (!source_.isReady()) throw notInstalled();
  const std::optional<OnDeviceInstallation> installed = source_.installation();
  if (!installed) throw notInstalled();

  // The worker gets copies of the pointer and the path, so the job itself never reads the
  // analyzer.
  OnDeviceRuntime* runtime = &runtime_;
  const std::filesystem::path file(installed->modelFile.toStdString());
  loading_ = true;
  // If unload() runs during the load, the count goes from, say, 4 to 5 and the result is not
  // stored in loaded_. The caller still receives the container and can generate on it.
  const int unloadsAtStart = unloads_;
  LoadedContainer container;
  std::exception_ptr failure;
  try {
    // Tasks are made before they are awaited: GCC mishandles temporaries inside co_await.
    auto work = [runtime, file] { return runtime->load(file); };
    QCoro::Task<LoadedContainer> loading = offMain(workers_, std::move(work));
    container = co_await std::move(loading);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) throw notInstalled();
  // Cleared before loadFinished is emitted, since a waiter that still saw it set would wait for
  // another signal. A failed load emits too, or its waiters would never resume.
  loading_ = false;
  if (!failure && container) {
    // Replacing the loaded model releases the previous one once no generation holds it.
    if (unloads_ == unloadsAtStart) loaded_ = LoadedModel{version, container};
    ++loads_;
  }
  Q_EMIT loadFinished();
  if (failure) std::rethrow_exception(failure);
  if (!container) throw OnDeviceRuntimeError("The on-device model could not be loaded.");
  co_return container;
}

QCoro::Task<QString> OfflineContentAnalyzer::generate(LoadedContainer container, QString instructions,
                                                      QString prompt, int maxNewTokens, int keyValueBound,
                                                      float temperature, PartialHandler onPartial,
                                                      std::stop_token stop) {
  OnDeviceGenerationSettings settings;
  settings.maxNewTokens = maxNewTokens;
  settings.contextTokens = keyValueBound;
  settings.temperature = temperature;
  settings.prefillChunk = kPrefillChunk;
  settings.threads = options_.threads;
  const OnDeviceChat chat{instructions.toStdString(), prompt.toStdString()};
  QPointer<OfflineContentAnalyzer> receiver(this);
  // The job shares ownership of the flag, so the raw pointer given to the runtime stays valid
  // while it runs.
  auto cancel = shuttingDown_;
  // One handler shared by the job and the calls it posts, so state inside the handler carries over
  // from piece to piece.
  auto partial = std::make_shared<PartialHandler>(std::move(onPartial));
  auto work = [container, chat, settings, cancel, receiver, partial, stop] {
    // Gathers the pieces because the handler expects the whole text so far: pieces "Hel" and "lo"
    // arrive as "Hel" and then "Hello".
    std::string soFar;
    return container->generate(
        chat, settings,
        [&soFar, receiver, partial](std::string_view piece) {
          soFar.append(piece);
          if (!*partial || !receiver) return;
          // Pieces reach the caller on the GUI thread, in order, before the result.
          QMetaObject::invokeMethod(
              receiver.data(), [partial, text = QString::fromStdString(soFar)] { (*partial)(text); },
              Qt::QueuedConnection);
        },
        cancel.get(), stop);
  };
  QCoro::Task<std::string> generating = offMain(workers_, std::move(work));
  std::string generated;
  std::exception_ptr failure;
  try {
    generated = co_await std::move(generating);
  } catch (...) {
    failure = std::current_exception();
  }
  // The worker may finish before the await suspends; the pieces it posted run before the result
  // or the failure, so none reaches a caller that has moved on.
  co_await AfterPostedCalls{this};
  if (failure) std::rethrow_exception(failure);
  const QString text = QString::fromStdString(generated).trimmed();
  if (text.isEmpty()) throw OfflineContentAnalyzerError(OfflineContentAnalyzerError::Case::invalidResponse);
  co_return text;
}

// Starting a running QTimer restarts it, so the delay counts from the latest call.
void OfflineContentAnalyzer::scheduleEviction() { eviction_.start(options_.evictionDelay); }

void OfflineContentAnalyzer::unload() {
  eviction_.stop();
  // Counted even when nothing is loaded, because a load may be under way and loadModel() compares
  // this number when it lands.
  ++unloads_;
  // A running generation keeps its own reference until it ends.
  loaded_.reset();
}

}  // namespace mivo
