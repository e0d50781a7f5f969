/*
 * Turns a snapshot of agent rows into the two lists shown, found and installable, and maps an
 * agent id to its model choices. Both list functions take their rows by value, filter first and
 * then sort what remains, so the caller's vector stays as it was.
 */
#include "Settings/AgentChoices.hpp"

#include <algorithm>

namespace mivo::agentchoices {

namespace {

// Compares UTF-16 units, so "Zed" comes before "aider".
bool byName(const AgentRow& a, const AgentRow& b) { return a.name < b.name; }

}  // namespace

std::vector<AgentRow> availableAgents(std::vector<AgentRow> rows, const QString& selectedID) {
  std::erase_if(rows, [](const AgentRow& row) { return !row.available; });
  std::stable_sort(rows.begin(), rows.end(), [&selectedID](const AgentRow& a, const AgentRow& b) {
    const bool aFirst = a.id == selectedID;
    const bool bFirst = b.id == selectedID;
    // Names decide only when both rows or neither are the selected one, which keeps the ordering
    // consistent for the sort. With "b" selected, rows a, b, c come out as b, a, c.
    if (aFirst != bFirst) return aFirst;
    return byName(a, b);
  });
  return rows;
}

std::vector<AgentRow> installableAgents(std::vector<AgentRow> rows) {
  std::erase_if(rows, [](const AgentRow& row) { return row.available; });
  std::stable_sort(rows.begin(), rows.end(), byName);
  return rows;
}

std::vector<std::pair<QString, QString>> cliModelOptions(const QString& toolID) {
  // The default entry goes in first, so the list is never empty and "default" sits at index 0,
  // even for an id that matches no branch below.
  std::vector<std::pair<QString, QString>> options{
      {QString::fromLatin1(kDefaultModel), QStringLiteral("Default (CLI config)")}};
  auto plain = [&options](std::initializer_list<const char*> values) {
    for (const char* value : values)
      options.emplace_back(QString::fromLatin1(value), QString::fromLatin1(value));
  };
  if (toolID == QLatin1String("claude")) {
    options.emplace_back(QStringLiteral("sonnet"), QStringLiteral("Sonnet"));
    options.emplace_back(QStringLiteral("opus"), QStringLiteral("Opus"));
    options.emplace_back(QStringLiteral("haiku"), QStringLiteral("Haiku"));
  } else if (toolID == QLatin1String("codex")) {
    plain({"gpt-5-codex", "gpt-5", "o4-mini"});
  } else if (toolID == QLatin1String("opencode")) {
    plain({"anthropic/claude-sonnet-4-5", "openai/gpt-5", "google/gemini-2.5-pro"});
  } else if (toolID == QLatin1String("gemini")) {
    plain({"gemini-3-pro-preview", "gemini-2.5-pro", "gemini-2.5-flash"});
  } else if (toolID == QLatin1String("qwen")) {
    plain({"qwen3-coder-plus", "qwen3-coder-flash"});
  }
  return options;
}

}  // namespace mivo::agentchoices
