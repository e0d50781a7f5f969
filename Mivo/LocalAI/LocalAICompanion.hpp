// The companion provider: the local AI the user chose ("localAI.companionProvider": LM Studio,
// the selected command-line agent or the on-device model) for the self-host server and the
// phone, read again on every call. It answers the bridge's model list and chat completions,
// says whether the chosen provider can answer now, and hands external lookups to the lookup
// service when one is installed. Main thread.
#pragma once

#include <functional>

#include "Data/ServiceError.hpp"
#include "LocalAI/LocalAIBridgeServer.hpp"

namespace mivo {

class UserDefaults;
class LMStudioService;
class LocalCLIService;
class OnDeviceModel;

enum class CompanionProvider { lmStudio, selectedCLI, onDevice };

class SelfHostLocalAIError : public ServiceError {
 public:
  const char* what() const noexcept override { return "The local CLI returned no text."; }
};

class LocalAICompanion : public BridgeCompanion {
 public:
  using ExternalLookup =
      std::function<QCoro::Task<QJsonValue>(QString, QMap<QString, QString>, std::optional<QJsonObject>)>;
  struct Dependencies {
    UserDefaults& defaults;
    LMStudioService& lmStudio;
    LocalCLIService& localCLI;
    OnDeviceModel& onDevice;
    ExternalLookup externalLookup;  // none: lookups fail
  };
  explicit LocalAICompanion(Dependencies dependencies);
  // Installs the lookup the bridge's external route hands its requests to.
  void setExternalLookup(ExternalLookup lookup) { deps_.externalLookup = std::move(lookup); }

  CompanionProvider provider() const;
  bool isProviderAvailable() const;
  QString selectedCLIName() const;
  std::optional<QString> onDeviceUnavailableReason() const;

  QString modelLabel() const override;
  QCoro::Task<QString> generate(QString system, QString prompt, double temperature) override;
  QCoro::Task<QJsonValue> lookupExternal(QString subPath, QMap<QString, QString> query,
                                         std::optional<QJsonObject> body) override;

 private:
  Dependencies deps_;
};

}  // namespace mivo
