// The AI step's model: the companion provider the user chose in AI & CLI (LM Studio, a
// command-line agent or the on-device model), with the evidence budget its context allows.
// Main thread.
#pragma once

#include "Enrichment/EnrichmentPipeline.hpp"

namespace mivo {

class LocalAICompanion;

class CompanionEnrichmentAI : public EnrichmentAI {
 public:
  CompanionEnrichmentAI(LocalAICompanion& companion, UserDefaults& defaults);
  bool isAvailable() const override;
  EvidenceBudget budget() const override;
  QCoro::Task<QString> generate(QString system, QString prompt, double temperature) override;

 private:
  LocalAICompanion& companion_;
  UserDefaults& defaults_;
};

}  // namespace mivo
