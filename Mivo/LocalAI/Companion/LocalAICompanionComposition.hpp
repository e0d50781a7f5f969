// The phone companion's side of the Local AI area, built once by the composition root over the
// real services: the generation coordinator (over the local cache of saves), the background AI
// service with its launch, activation and termination steps, and the bridge's external lookups
// through the application's metadata lookup. The companion host takes the coordinator and
// hands itself to the background AI service when it is built. Main thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/LocalAIParts.hpp"

namespace mivo {

class AppLifecycle;
class UserDefaults;

// An external lookup that answers nlohmann JSON, as the bridge's lookup (Qt JSON both ways).
using JSONExternalLookup = std::function<QCoro::Task<nlohmann::json>(QString, QMap<QString, QString>,
                                                                     std::optional<nlohmann::json>)>;
LocalAICompanion::ExternalLookup bridgeExternalLookup(JSONExternalLookup lookup);

// What the composition root gives the area's second turn (LocalAIComposition::composeCompanion).
struct LocalAICompanionContext {
  AppLifecycle& lifecycle;
  LocalAIGenerationCoordinator::SearchSaves searchCachedBookmarks;
  std::function<bool()> selfHosted;
};

class LocalAICompanionComposition {
 public:
  struct Context {
    LocalAIParts localAI;
    UserDefaults& defaults;
    LocalAIGenerationCoordinator::SearchSaves searchCachedBookmarks;
    std::function<bool()> selfHosted;
  };
  explicit LocalAICompanionComposition(Context context);
  ~LocalAICompanionComposition();

  LocalAIGenerationCoordinator& coordinator() { return *coordinator_; }
  MivoBackgroundAIService& backgroundAI() { return *backgroundAI_; }
  // Launch: start the service, mirror the on-device model's status, resume an interrupted model
  // download; activation: refresh the provider health; termination: stop the service.
  void registerWith(AppLifecycle& lifecycle);

 private:
  LocalAIParts ai_;
  std::unique_ptr<LocalAIGenerationCoordinator> coordinator_;
  std::unique_ptr<MivoBackgroundAIService> backgroundAI_;
};

}  // namespace mivo
