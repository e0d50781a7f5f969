// The chat composer's rules: whether a prompt can be sent, the library size text, the engine
// menu's label (name and symbol) and its entries, and the home chat surface's source list.
// Pure functions; any thread.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "Ask/LocalEngines.hpp"
#include "Bookmarks/AskRecords.hpp"

namespace mivo {

// The prompt holds more than white space and line breaks.
bool canSubmitPrompt(const QString& prompt);
// "<count> saves" in the locale's integer format (no singular form).
QString saveCountText(int count);

QString agentDisplayName(const QString& selectedAgentID, bool selfHostedBackend);
QString agentSymbol(const QString& selectedAgentID, bool selfHostedBackend);

struct AgentMenuEntry {
  QString agentID;
  QString label;
  QString symbol;
  bool enabled = true;
  bool dividerBefore = false;
};

using StatusLookup = std::function<std::optional<LocalCLIStatus>(const QString&)>;
std::vector<AgentMenuEntry> agentMenuEntries(bool selfHostedBackend, bool onDeviceReady,
                                             const StatusLookup& status);
// The entry the menu's Down (`step` 1) or Up (-1) highlights after `from` (-1: none yet): the next
// enabled one that way; `from` when there is none, -1 when nothing is enabled.
int nextEnabledAgentEntry(const std::vector<AgentMenuEntry>& entries, int from, int step);

// A resource poster's placeholder glyph, by exact type.
QString resourceTypeGlyph(const QString& type);

// The sources of all answers in order, each id once (at its first place).
std::vector<SourceBookmarkCard> referencedSources(
    const std::vector<std::vector<SourceBookmarkCard>>& perMessage);
// "1 source", "2 sources".
QString sourceCountText(int count);

}  // namespace mivo
