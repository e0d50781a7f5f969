/*
 * Answers a request for text with the provider named in the stored setting and turns that
 * provider's result, or its lack of one, into a returned string or an exception. The availability
 * check, the label and the generation all branch on the same freshly read choice, so they agree as
 * long as the setting does not change between the calls. The services are references held in
 * `deps_` and have to outlive this object. External lookups take a separate path through a
 * replaceable function and ignore the chosen provider.
 */
#include "LocalAI/LocalAICompanion.hpp"

#include "Ask/LocalEngines.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalCLIOutput.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {
namespace {

constexpr int kCLITimeoutSeconds = 180;
constexpr double kLMStudioTimeoutSeconds = 120;

}  // namespace

LocalAICompanion::LocalAICompanion(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// The comparison is exact and case-sensitive: a missing key, an empty text or a value such as
// "ondevice" ends at the last line and means LM Studio.
CompanionProvider LocalAICompanion::provider() const {
  const QString text = deps_.defaults.string(QString::fromLatin1(kCompanionProviderKey)).value_or(QString());
  if (text == QLatin1String("selectedCLI")) return CompanionProvider::selectedCLI;
  if (text == QLatin1String("onDevice")) return CompanionProvider::onDevice;
  return CompanionProvider::lmStudio;
}

bool LocalAICompanion::isProviderAvailable() const {
  switch (provider()) {
    case CompanionProvider::onDevice:
      return deps_.onDevice.isReady();
    case CompanionProvider::selectedCLI: {
      const auto status = deps_.localCLI.status(deps_.localCLI.selectedProviderID());
      // A known agent is not enough: it also needs a path to launch, so an agent whose status has
      // an empty path counts as unavailable.
      return status && !status->selectedPath.isEmpty();
    }
    case CompanionProvider::lmStudio:
      try {
        // Called only to see whether it throws; the address itself is dropped. True therefore
        // means that the stored address is usable, not that a server answers there.
        deps_.lmStudio.baseURL();
        return true;
      } catch (const LMStudioError&) {
        return false;
      }
  }
  return false;
}

QString LocalAICompanion::selectedCLIName() const { return deps_.localCLI.selectedProvider().name; }

std::optional<QString> LocalAICompanion::onDeviceUnavailableReason() const {
  return deps_.onDevice.unavailableReason();
}

QString LocalAICompanion::modelLabel() const {
  switch (provider()) {
    case CompanionProvider::lmStudio:
      return QStringLiteral("LM Studio");
    case CompanionProvider::selectedCLI:
      return selectedCLIName();
    case CompanionProvider::onDevice:
      return QStringLiteral("On-device model");
  }
  return {};
}

// The texts are taken by value because the coroutine can outlive the caller's strings while it is
// suspended; references would dangle after the first wait.
QCoro::Task<QString> LocalAICompanion::generate(QString system, QString prompt, double temperature) {
  // The prompt carries saved-item and phone text: it cannot close the system part with a marker.
  const QString input =
      system.isEmpty() ? prompt
                       : system + QStringLiteral("\n\n---\n\n") + localcli::neutralizeSectionMarkers(prompt);
  // Only the command-line branch uses the joined `input`, since an agent gets a single text. The
  // other two providers have separate places for the system text and the prompt, so they receive
  // the prompt unchanged.
  switch (provider()) {
    case CompanionProvider::lmStudio: {
      std::vector<LMStudioChatMessage> messages(2);
      messages[0] = {QString::fromLatin1("system"), system};
      messages[1] = {QString::fromLatin1("user"), prompt};
      QCoro::Task<QString> chat =
          deps_.lmStudio.chat(std::move(messages), temperature, kLMStudioTimeoutSeconds);
      co_return co_await std::move(chat);
    }
    case CompanionProvider::selectedCLI: {
      LocalCLIRun run;
      run.prompt = input;
      run.readOnly = true;
      run.timeoutSeconds = kCLITimeoutSeconds;
      QString output;
      // The lambda writes to a local of this coroutine. That holds while the run is awaited below,
      // so no piece may arrive after the run's task has finished.
      std::function<void(const QString&)> collect = [&output](const QString& piece) { output += piece; };
      QCoro::Task<void> running = deps_.localCLI.runStreaming(std::move(run), std::move(collect));
      co_await std::move(running);
      const QString text = output.trimmed();
      // Trimmed first, so a run that printed only line breaks fails like one that printed nothing,
      // and the caller does not get an empty answer as a success.
      if (text.isEmpty()) throw SelfHostLocalAIError();
      co_return text;
    }
    case CompanionProvider::onDevice: {
      // The system text is the model's instructions; the prompt stays in the user turn.
      QCoro::Task<QString> generated = deps_.onDevice.generate(system, prompt, temperature);
      co_return co_await std::move(generated);
    }
  }
  co_return QString();
}

QCoro::Task<QJsonValue> LocalAICompanion::lookupExternal(QString subPath, QMap<QString, QString> query,
                                                         std::optional<QJsonObject> body) {
  // An empty function would throw std::bad_function_call; this check gives a readable message
  // instead. Being inside a coroutine, the exception reaches the caller when the task is awaited.
  if (!deps_.externalLookup)
    throw std::runtime_error("External metadata lookups are not set up on this computer.");
  QCoro::Task<QJsonValue> lookup =
      deps_.externalLookup(std::move(subPath), std::move(query), std::move(body));
  co_return co_await std::move(lookup);
}

}  // namespace mivo
