/*
 * Forwards the pipeline's AI calls to the companion, works out the evidence budget from its
 * provider, the machine's memory and the stored model choice, and recasts one LM Studio failure as
 * an unanswered server.
 */
#include "Enrichment/CompanionEnrichmentAI.hpp"

#include <unistd.h>

#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAICompanion.hpp"
#include "LocalAI/Models/OfflineModelTypes.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

CompanionEnrichmentAI::CompanionEnrichmentAI(LocalAICompanion& companion, UserDefaults& defaults)
    : companion_(companion), defaults_(defaults) {}

bool CompanionEnrichmentAI::isAvailable() const { return companion_.isProviderAvailable(); }

EvidenceBudget CompanionEnrichmentAI::budget() const {
  const bool onDevice = companion_.provider() == CompanionProvider::onDevice;
  // Physical memory in bytes. Both factors are widened first, since 4194304 pages of 4096 bytes
  // are 16 GiB, past what 32 bits hold.
  const qint64 memory =
      static_cast<qint64>(::sysconf(_SC_PHYS_PAGES)) * static_cast<qint64>(::sysconf(_SC_PAGE_SIZE));
  const QString stored =
      defaults_.string(QStringLiteral("smartImport.offlineAI.selectedModel")).value_or(QString());
  // Only these two raw values count as large; another stored value gets the small budget.
  const bool large = stored == model_variant::rawValue(ModelVariant::quality8Bit) ||
                     stored == model_variant::rawValue(ModelVariant::full16Bit);
  return evidenceBudget(onDevice, memory, large ? OnDeviceVariantSize::large : OnDeviceVariantSize::small);
}

QCoro::Task<QString> CompanionEnrichmentAI::generate(QString system, QString prompt, double temperature) {
  QString answer;
  try {
    answer = co_await companion_.generate(std::move(system), std::move(prompt), temperature);
  } catch (const LMStudioError& error) {
    // LM Studio's server is not running: the step may go well once it is.
    if (error.errorCase() == LMStudioError::Case::unavailable) throw SelfHostUnansweredError(error.what());
    // Rethrows the same exception, so callers still see the other LM Studio cases as
    // LMStudioError.
    throw;
  }
  co_return answer;
}

}  // namespace mivo
