// The visual evidence of a save's frames: the entry picks the road from the companion-provider
// setting (the selected command-line agent when it is claude or gemini, LM Studio, then text
// recognition as the last resort) and labels the bundle with the road that made it
// ("cli:<agent name>", "lmstudio-vision", "vision-ocr"). The model roads quote the prompt of
// the visual extractor and keep only what its strict parser accepts; every road gives nothing
// on failure, the model roads logging one line. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Ingest/VisualBundle.hpp"
#include "LocalAI/LocalAICompanion.hpp"

namespace mivo {

class LocalCLIService;

namespace ingest {

struct VisualRoadsDependencies {
  std::function<CompanionProvider()> provider;
  LocalCLIService& cli;
  // LM Studio's chat with images: system text, user text, image data URLs, temperature, time limit.
  std::function<QCoro::Task<QString>(QString, QString, QStringList, double, double)> chatWithImages;
  // The recognised lines of one encoded image.
  std::function<QCoro::Task<QStringList>(QByteArray)> recognizeImage;
};

class VisualRoads {
 public:
  explicit VisualRoads(VisualRoadsDependencies deps) : deps_(std::move(deps)) {}

  QCoro::Task<std::optional<std::pair<SelfHostVisualBundle, QString>>> extractVisualBundle(
      std::vector<SelfHostVisualFrame> frames, std::optional<QString> transcript);
  QCoro::Task<std::optional<SelfHostVisualBundle>> viaCLI(std::vector<SelfHostVisualFrame> frames,
                                                          std::optional<QString> transcript);
  QCoro::Task<std::optional<SelfHostVisualBundle>> viaLMStudio(std::vector<SelfHostVisualFrame> frames,
                                                               std::optional<QString> transcript);
  QCoro::Task<std::optional<SelfHostVisualBundle>> viaTextRecognition(QStringList framePaths);

 private:
  VisualRoadsDependencies deps_;
};

}  // namespace ingest
}  // namespace mivo
