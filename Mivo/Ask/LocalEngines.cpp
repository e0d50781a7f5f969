/*
 * Keeps the fixed list of supported command-line agents, the persisted choice among them, the
 * error texts of a failed run and the on-device model's one-shot generate. The list is the
 * authority for the rest: a stored or requested id counts only if LocalCLIProvider::find knows it.
 * Reading the choice therefore yields a listed id even when the settings hold none or an unknown
 * one.
 */
#include "Ask/LocalEngines.hpp"

#include "Platform/UserDefaults.hpp"

namespace mivo {

const std::vector<LocalCLIProvider>& LocalCLIProvider::all() {
  // Built on the first call and kept until the program ends, so the pointers find() returns stay
  // valid. The order matters: the first entry is the default choice, and the engine menu lists the
  // agents in this order.
  static const std::vector<LocalCLIProvider> providers{
      {QStringLiteral("codex"), QStringLiteral("Codex CLI")},
      {QStringLiteral("claude"), QStringLiteral("Claude Code")},
      {QStringLiteral("opencode"), QStringLiteral("OpenCode")},
      {QStringLiteral("gemini"), QStringLiteral("Gemini CLI")},
      {QStringLiteral("cursor-agent"), QStringLiteral("Cursor Agent")},
      {QStringLiteral("copilot"), QStringLiteral("GitHub Copilot CLI")},
      {QStringLiteral("qwen"), QStringLiteral("Qwen Code")},
      {QStringLiteral("aider"), QStringLiteral("Aider")},
  };
  return providers;
}

const LocalCLIProvider* LocalCLIProvider::find(const QString& id) {
  for (const LocalCLIProvider& provider : all())
    if (provider.id == id) return &provider;
  return nullptr;
}

LocalCLIError::LocalCLIError(Case c, QString payload)
    : case_(c), payload_(std::move(payload)), utf8_(errorDescription().toStdString()) {}

QString LocalCLIError::errorDescription() const {
  switch (case_) {
    case Case::unavailable:
      return payload_ + QStringLiteral(" is not installed or not executable.");
    case Case::nonZeroExit: {
      // Trimming comes before the cut, so leading blank lines use up none of the 4096 characters,
      // and a payload of white space alone gets the general sentence.
      const QString text = payload_.trimmed().left(4096);
      return text.isEmpty() ? QStringLiteral("The CLI exited with an error.") : text;
    }
    case Case::timeout:
      return QStringLiteral("The CLI did not respond before the timeout.");
    case Case::outputLimitExceeded:
      return QStringLiteral("The CLI produced more output than Mivo can safely process.");
    case Case::providerChanged:
      return QStringLiteral("The selected CLI changed before the request started.");
  }
  return {};
}

LocalCLIService::LocalCLIService(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {}

QString LocalCLIService::selectedProviderID() const {
  const auto stored = defaults_.string(QString::fromLatin1(kSelectedProviderKey));
  if (stored && LocalCLIProvider::find(*stored)) return *stored;
  return LocalCLIProvider::all().front().id;
}

bool LocalCLIService::setSelectedProviderID(const QString& id) {
  if (!LocalCLIProvider::find(id)) return false;
  // The comparison is with the effective choice: with nothing stored, choosing "codex" succeeds
  // without a write or a signal.
  if (id == selectedProviderID()) return true;
  defaults_.setString(QString::fromLatin1(kSelectedProviderKey), id);
  Q_EMIT selectedProviderChanged();
  return true;
}

LocalCLIProvider LocalCLIService::selectedProvider() const {
  // The pointer is never null here, because selectedProviderID returns only listed ids.
  return *LocalCLIProvider::find(selectedProviderID());
}

QCoro::Task<QString> OnDeviceModel::generate(QString system, QString prompt, double, std::optional<int>) {
  // The system text goes first, parted from the prompt by a line of dashes; an empty one adds no
  // separator. The two unnamed arguments have no effect.
  const QString input = system.isEmpty() ? prompt : system + QStringLiteral("\n\n---\n\n") + prompt;
  std::function<void(const QString&)> ignore = [](const QString&) {};
  QCoro::Task<QString> answering = answer(input, std::move(ignore));
  co_return co_await std::move(answering);
}

}  // namespace mivo
