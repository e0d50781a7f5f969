/*
 * Turns frames into a bundle by trying the roads one after another until one yields something. The
 * model roads send the shared prompt and pass the reply through `parseVisualBundle`, while text
 * recognition fills the bundle directly. An empty optional is the signal to fall through. The
 * coroutines use `deps_` after suspending, so the `VisualRoads` object must outlive any call in
 * progress.
 */
#include "Ingest/VisualRoads.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Ask/LocalEngines.hpp"
#include "Data/AppLog.hpp"
#include "Ingest/EvidenceText.hpp"
#include "Ingest/VisualPrompt.hpp"

namespace mivo::ingest {

namespace {

// With any other selected agent, `extractVisualBundle` skips both model roads and goes straight to
// text recognition.
bool isVisionAgent(const QString& id) { return id == u"claude" || id == u"gemini"; }

}  // namespace

QCoro::Task<std::optional<SelfHostVisualBundle>> VisualRoads::viaCLI(std::vector<SelfHostVisualFrame> frames,
                                                                     std::optional<QString> transcript) {
  if (frames.empty()) co_return std::nullopt;
  // The agent runs in the first frame's folder and the references are bare file names, so all
  // frames must lie in that one folder.
  const QString folder = QFileInfo(frames.front().path).absolutePath();
  QStringList references;
  for (const auto& frame : frames) references.append(u'@' + QFileInfo(frame.path).fileName());
  // The run takes a single prompt, so the system instruction is placed in front, set off by a
  // rule.
  const QString prompt = visualSystemInstruction() + QStringLiteral("\n\n---\n\n") +
                         visualExtractionPrompt(frames, transcript, references);
  try {
    const auto status = deps_.cli.status(deps_.cli.selectedProviderID());
    if (!status || status->selectedPath.isEmpty()) {
      // Thrown inside the try so that a missing agent ends like a failed run: one log line and no
      // bundle.
      throw LocalCLIError(LocalCLIError::Case::unavailable, deps_.cli.selectedProvider().name);
    }
    QString answer;
    // The callback writes into `answer` by reference, so the run must be awaited before `answer`
    // is read or goes away. Parsing waits for the end because a single piece may hold only part of
    // the JSON.
    auto awaited1 = deps_.cli.runStreaming(LocalCLIRun{prompt, folder, true, 300},
                                           [&answer](const QString& piece) { answer += piece; });
    co_await std::move(awaited1);
    co_return parseVisualBundle(answer);
  } catch (const std::exception& e) {
    qCWarning(AppLog::localAI, "Visual bundle via CLI failed: %s", e.what());
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<SelfHostVisualBundle>> VisualRoads::viaLMStudio(
    std::vector<SelfHostVisualFrame> frames, std::optional<QString> transcript) {
  QStringList images;
  for (const auto& frame : frames) {
    QFile file(frame.path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    // The bytes are labelled as JPEG without inspection, so the frame files must be JPEGs.
    images.append(QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(file.readAll().toBase64()));
  }
  if (images.isEmpty() || !deps_.chatWithImages) co_return std::nullopt;
  // No references are passed, since the images travel inside the request.
  const QString prompt = visualExtractionPrompt(frames, transcript, {});
  try {
    auto awaited2 = deps_.chatWithImages(visualSystemInstruction(), prompt, images, 0.0, 300.0);
    const QString reply = co_await std::move(awaited2);
    co_return parseVisualBundle(reply);
  } catch (const std::exception& e) {
    qCWarning(AppLog::localAI, "Visual bundle via LM Studio failed: %s", e.what());
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<SelfHostVisualBundle>> VisualRoads::viaTextRecognition(QStringList framePaths) {
  QStringList lines;
  for (const QString& path : framePaths) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !deps_.recognizeImage) continue;
    auto awaited3 = deps_.recognizeImage(file.readAll());
    const QStringList found = co_await std::move(awaited3);
    for (const QString& line : found) {
      // Exact, case-sensitive comparison across all frames: a caption seen in three frames is kept
      // once and takes one of the twelve places below.
      if (!lines.contains(line)) lines.append(line);
    }
  }
  if (lines.isEmpty()) co_return std::nullopt;
  SelfHostVisualBundle bundle;
  for (const QString& line : lines.mid(0, 12))
    bundle.ocr.visibleText.append(evidence::firstCharacters(line, 200));
  co_return bundle;
}

QCoro::Task<std::optional<std::pair<SelfHostVisualBundle, QString>>> VisualRoads::extractVisualBundle(
    std::vector<SelfHostVisualFrame> frames, std::optional<QString> transcript) {
  if (frames.empty()) co_return std::nullopt;
  CompanionProvider provider = deps_.provider ? deps_.provider() : CompanionProvider::lmStudio;
  if (provider == CompanionProvider::selectedCLI && isVisionAgent(deps_.cli.selectedProviderID())) {
    // Copied before the wait, so the label names the agent selected at the start even if the
    // selection changes during the run.
    const QString name = deps_.cli.selectedProvider().name;
    auto awaited4 = viaCLI(frames, transcript);
    auto bundle = co_await std::move(awaited4);
    if (bundle) {
      std::optional<std::pair<SelfHostVisualBundle, QString>> made(std::in_place, *bundle,
                                                                   QStringLiteral("cli:") + name);
      co_return made;
    }
    // Asked again because the setting may have changed during the wait. If it is still the agent,
    // LM Studio is skipped and text recognition follows.
    provider = deps_.provider ? deps_.provider() : CompanionProvider::lmStudio;
  }
  if (provider == CompanionProvider::lmStudio) {
    auto awaited5 = viaLMStudio(frames, transcript);
    auto bundle = co_await std::move(awaited5);
    if (bundle) {
      std::optional<std::pair<SelfHostVisualBundle, QString>> made(std::in_place, *bundle,
                                                                   QStringLiteral("lmstudio-vision"));
      co_return made;
    }
  }
  QStringList paths;
  for (const auto& frame : frames) paths.append(frame.path);
  auto awaited6 = viaTextRecognition(paths);
  auto recognized = co_await std::move(awaited6);
  std::optional<std::pair<SelfHostVisualBundle, QString>> made;
  // Stays empty when no text was recognised, which tells the caller that no road gave evidence.
  if (recognized) made.emplace(*recognized, QStringLiteral("vision-ocr"));
  co_return made;
}

}  // namespace mivo::ingest
