// Stand-ins for the local engines of tests that need none: an agent service in which no tool
// detection runs (every tool reports no status, so every run fails as unavailable) and an
// on-device model that is not installed. Main thread.
#pragma once

#include <stdexcept>

#include "Ask/LocalEngines.hpp"

namespace mivo::testing {

class UndetectedLocalCLIService final : public LocalCLIService {
 public:
  using LocalCLIService::LocalCLIService;
  std::optional<LocalCLIStatus> status(const QString&) const override { return std::nullopt; }
  void refresh() override {}
  QCoro::Task<void> runStreaming(LocalCLIRun, std::function<void(const QString&)>) override {
    throw LocalCLIError(LocalCLIError::Case::unavailable, selectedProvider().name);
    co_return;
  }
};

class AbsentOnDeviceModel final : public OnDeviceModel {
 public:
  using OnDeviceModel::OnDeviceModel;
  bool isReady() const override { return false; }
  std::optional<QString> unavailableReason() const override { return std::nullopt; }
  QCoro::Task<QString> answer(QString, std::function<void(const QString&)>, std::stop_token) override {
    throw std::runtime_error("The on-device model is not ready. Download it in Settings \u2192 AI & CLI.");
    co_return QString();
  }
};

}  // namespace mivo::testing
