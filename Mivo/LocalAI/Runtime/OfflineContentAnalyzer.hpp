// The on-device model's private answers: loads the installed model on first use, keeps exactly
// one model loaded, runs generations on it off the GUI thread (one at a time per model), streams
// the text so far to the caller and unloads the model after 600 s without use. It is the Ask
// area's OnDeviceModel, and the bridge's on-device provider through generate(). Main thread;
// the numerical work runs on the analyzer's own worker threads.
#pragma once

#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Ask/LocalEngines.hpp"
#include "Data/ServiceError.hpp"
#include "LocalAI/Runtime/OnDeviceModelSource.hpp"
#include "LocalAI/Runtime/OnDeviceRuntime.hpp"

namespace mivo {

class OfflineContentAnalyzerError : public ServiceError {
 public:
  enum class Case { inferenceFailed, disabled, modelNotReady, emptyInput, invalidResponse };
  explicit OfflineContentAnalyzerError(Case c, QString message = {});
  Case errorCase() const { return case_; }
  QString errorDescription() const;
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Case case_;
  QString message_;
  std::string utf8_;
};

class OfflineContentAnalyzer final : public OnDeviceModel {
  Q_OBJECT
 public:
  using PartialHandler = std::function<void(const QString&)>;
  using LoadedContainer = std::shared_ptr<OnDeviceLoadedModel>;

  struct Options {
    std::chrono::milliseconds evictionDelay = std::chrono::seconds(600);
    std::uint64_t physicalMemory = 0;  // 0: this machine's
    int threads = 0;                   // 0: the runtime's choice
  };

  static constexpr int kAnswerTokens = 640;
  static constexpr int kBridgeTokens = 1200;
  static constexpr float kAnswerTemperature = 0.2f;
  static constexpr int kPrefillChunk = 128;

  OfflineContentAnalyzer(OnDeviceModelSource& source, OnDeviceRuntime& runtime, Options options,
                         QObject* parent = nullptr);
  OfflineContentAnalyzer(OnDeviceModelSource& source, OnDeviceRuntime& runtime, QObject* parent = nullptr)
      : OfflineContentAnalyzer(source, runtime, Options{}, parent) {}
  ~OfflineContentAnalyzer() override;

  // The fixed instructions of a private answer.
  static const QString& askInstructions();
  // The key-value cache bound for a machine with `physicalMemory` bytes and the selected variant.
  static int keyValueTokenLimit(std::uint64_t physicalMemory, const QString& selectedVariantID);
  static std::uint64_t machineMemory();

  // OnDeviceModel: ready when the manager has a ready installation.
  bool isReady() const override;
  std::optional<QString> unavailableReason() const override;
  // The private answer to a composed question; throws OfflineContentAnalyzerError, or Cancelled
  // once `stop` was requested.
  QCoro::Task<QString> answer(QString question, PartialHandler onPartial, std::stop_token stop = {}) override;
  // The bridge's on-device generation: `system` as instructions, at most `maxNewTokens` (at least
  // 1) or else 1,200 new tokens, the request's temperature. Throws OfflineContentAnalyzerError only.
  QCoro::Task<QString> generate(QString system, QString prompt, double temperature,
                                std::optional<int> maxNewTokens = std::nullopt) override;

  // The model of `version`, loaded when needed (one load at a time). Throws the manager's
  // modelNotInstalled error, or the runtime's failure.
  QCoro::Task<LoadedContainer> loadModel(QString version);
  // One generation on `container`, off the GUI thread; `onPartial` gets the whole text so far on
  // the GUI thread. Returns the trimmed text; throws invalidResponse when it is empty, and runtime
  // failures unchanged (OnDeviceCancelled once `stop` was requested, at the next token).
  QCoro::Task<QString> generate(LoadedContainer container, QString instructions, QString prompt,
                                int maxNewTokens, int keyValueBound, float temperature,
                                PartialHandler onPartial, std::stop_token stop = {});
  // (Re)starts the unload countdown.
  void scheduleEviction();
  // Drops the loaded model (after a removal or a switch of variant). A generation running on it
  // keeps it until it ends; a load under way is not kept when it lands.
  void unload();

  bool hasLoadedModel() const { return loaded_.has_value(); }
  int loadCount() const { return loads_; }

 Q_SIGNALS:
  void loadFinished();

 private:
  struct LoadedModel {
    QString version;
    LoadedContainer container;
  };
  QCoro::Task<QString> privateRun(QString instructions, QString prompt, int maxNewTokens, float temperature,
                                  PartialHandler onPartial, std::stop_token stop = {});

  OnDeviceModelSource& source_;
  OnDeviceRuntime& runtime_;
  Options options_;
  std::optional<LoadedModel> loaded_;
  bool loading_ = false;
  int unloads_ = 0;  // a load that began before the latest unload is not kept
  QTimer eviction_;
  std::shared_ptr<std::atomic<bool>> shuttingDown_ = std::make_shared<std::atomic<bool>>(false);
  QThreadPool workers_;
  int loads_ = 0;
};

}  // namespace mivo
