// The rules of the command-line agent block of the AI & CLI section: the agents found (the chosen
// one first, then by name), the agents to install (by name), and the model choices of each agent
// (its own configured model first). Plain string order throughout (case-sensitive, no locale).
// Pure functions; any thread.
#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace mivo::agentchoices {

// One agent as the block shows it.
struct AgentRow {
  QString id;
  QString name;
  QString description;
  QString installURL;  // empty: no install page
  bool available = false;
  std::optional<QString> version;
  std::optional<QString> message;
};

inline constexpr const char* kDefaultModel = "default";

// The available rows, the one whose id is `selectedID` first and the rest by name.
std::vector<AgentRow> availableAgents(std::vector<AgentRow> rows, const QString& selectedID);
// The rows not available, by name (stable).
std::vector<AgentRow> installableAgents(std::vector<AgentRow> rows);
// (value, label) pairs for the agent `toolID`: ("default", "Default (CLI config)") and then the
// agent's own models.
std::vector<std::pair<QString, QString>> cliModelOptions(const QString& toolID);

}  // namespace mivo::agentchoices
