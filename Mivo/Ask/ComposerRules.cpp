/*
 * Holds the composer's decisions as functions of their arguments, so callers pass in the current
 * states and get labels, menu entries or a row back. The name and symbol functions first resolve
 * the chosen id with effectiveAgentID, so both describe the engine in effect. The menu is built in
 * display order, and nextEnabledAgentEntry walks that same order by index.
 */
#include "Ask/ComposerRules.hpp"

#include <QLocale>
#include <QSet>

#include "Ask/AskEngineRules.hpp"
#include "Data/CountText.hpp"

namespace mivo {

bool canSubmitPrompt(const QString& prompt) { return !prompt.trimmed().isEmpty(); }

QString saveCountText(int count) { return countText(count) + QStringLiteral(" saves"); }

QString agentDisplayName(const QString& selectedAgentID, bool selfHostedBackend) {
  const QString id = effectiveAgentID(selectedAgentID, selfHostedBackend);
  if (id == QLatin1String(kBackendAgentID)) return QStringLiteral("Mivo");
  if (id == QLatin1String(kOnDeviceAgentID)) return QStringLiteral("On Device");
  // A command-line agent shows its provider's name; an id that no provider has falls through to
  // "Mivo".
  if (const LocalCLIProvider* provider = LocalCLIProvider::find(id)) return provider->name;
  return QStringLiteral("Mivo");
}

QString agentSymbol(const QString& selectedAgentID, bool selfHostedBackend) {
  const QString id = effectiveAgentID(selectedAgentID, selfHostedBackend);
  if (id == QLatin1String(kBackendAgentID)) return QStringLiteral("sparkles");
  if (id == QLatin1String(kOnDeviceAgentID)) return QStringLiteral("cpu");
  return QStringLiteral("terminal");
}

std::vector<AgentMenuEntry> agentMenuEntries(bool selfHostedBackend, bool onDeviceReady,
                                             const StatusLookup& status) {
  std::vector<AgentMenuEntry> entries;
  if (!selfHostedBackend)
    entries.push_back({QString::fromLatin1(kBackendAgentID), QStringLiteral("Mivo (Auto)"),
                       QStringLiteral("sparkles"), true, false});
  // The divider is set only when the backend entry stands above. With the backend entry, rows 1
  // and 2 carry dividers; on a self-hosted backend this entry is row 0 and only row 1, the first
  // command-line agent, has one.
  entries.push_back(
      {QString::fromLatin1(kOnDeviceAgentID),
       onDeviceReady ? QStringLiteral("On Device") : QStringLiteral("On Device \u2014 no model downloaded"),
       QStringLiteral("cpu"), onDeviceReady, !selfHostedBackend});
  bool first = true;
  for (const LocalCLIProvider& provider : LocalCLIProvider::all()) {
    // An empty lookup or an unknown status counts as unavailable: the agent is still listed, but
    // disabled.
    const auto found = status ? status(provider.id) : std::nullopt;
    const bool available = found && found->available;
    entries.push_back({provider.id,
                       available ? provider.name : provider.name + QStringLiteral(" \u2014 unavailable"),
                       QStringLiteral("terminal"), available, first});
    first = false;
  }
  return entries;
}

int nextEnabledAgentEntry(const std::vector<AgentMenuEntry>& entries, int from, int step) {
  const int count = static_cast<int>(entries.size());
  // With 5 entries and `from` -1, Down starts at 0 and Up at 4. The search does not wrap: if only
  // 0 and 3 are enabled, Down from 0 gives 3, and Down from 3 runs off the end and stays at 3.
  // `step` must not be 0.
  for (int at = from < 0 && step < 0 ? count + step : from + step; at >= 0 && at < count; at += step)
    if (entries[static_cast<size_t>(at)].enabled) return at;
  return from >= 0 && from < count && entries[static_cast<size_t>(from)].enabled ? from : -1;
}

QString resourceTypeGlyph(const QString& type) {
  // The match is case-sensitive: "movie" gets the last glyph.
  if (type == QLatin1String("Movie") || type == QLatin1String("TV Show")) return QStringLiteral("\U0001F3AC");
  if (type == QLatin1String("Book")) return QStringLiteral("\U0001F4DA");
  return QStringLiteral("\U0001F3B5");
}

std::vector<SourceBookmarkCard> referencedSources(
    const std::vector<std::vector<SourceBookmarkCard>>& perMessage) {
  std::vector<SourceBookmarkCard> sources;
  // The set only answers whether an id was seen; the vector keeps the order. Lists [a, b] and [b,
  // c] give a, b, c, with b's card from the first list.
  QSet<QString> seen;
  for (const auto& list : perMessage)
    for (const SourceBookmarkCard& card : list)
      if (!seen.contains(card.id)) {
        seen.insert(card.id);
        sources.push_back(card);
      }
  return sources;
}

QString sourceCountText(int count) {
  return countedText(count, QStringLiteral("source"), QStringLiteral("sources"));
}

}  // namespace mivo
