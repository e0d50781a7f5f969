/*
 * Joins the agent service's state with the stored model choice and hands both to the page as lists
 * and plain values. The getters work out their answer on each call from agents_ and defaults_; the
 * one piece of page state held here is whether the installable list is unfolded. Service signals
 * and local changes meet in changed(), from which notifier_ raises the per-property signals.
 * Choices are written through to the service or the defaults and read back from there.
 */
#include "Settings/AgentSettings.hpp"

#include "LocalAI/SystemLocalCLIService.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

AgentSettings::AgentSettings(SystemLocalCLIService& agents, UserDefaults& defaults, QObject* parent)
    : QObject(parent), agents_(agents), defaults_(defaults) {
  connect(&agents_, &LocalCLIService::statusesChanged, this, &AgentSettings::changed);
  connect(&agents_, &LocalCLIService::selectedProviderChanged, this, &AgentSettings::changed);
  connect(&agents_, &SystemLocalCLIService::refreshingChanged, this, &AgentSettings::changed);
  connect(&agents_, &SystemLocalCLIService::testingChanged, this, &AgentSettings::changed);
  connect(&agents_, &SystemLocalCLIService::extraPathEntriesChanged, this, &AgentSettings::changed);
  // The strings must match the Q_PROPERTY names in the header. Nothing else in this class emits
  // the per-property signals, so a property left out here would not reach its bindings.
  notifier_.follow(
      &AgentSettings::changed,
      {"availableAgents", "installableAgents", "installableCount", "allAgents", "selectedProviderID",
       "selectedProviderName", "modelOptions", "selectedModel", "selectedModelIndex", "isRefreshing",
       "isTesting", "testMessage", "showInstallable", "extraPathEntries"});
}

// Pairs each detection status with its tool's fixed details; both public lists and the count start
// from these rows.
std::vector<agentchoices::AgentRow> AgentSettings::rows() const {
  std::vector<agentchoices::AgentRow> out;
  for (const localcli::ToolStatus& status : agents_.statuses()) {
    const localcli::Tool* tool = localcli::tool(status.id);
    // A status whose id has no known tool is dropped, since there is no name or description to
    // show for it.
    if (!tool) continue;
    out.push_back({tool->id, tool->name, tool->description, tool->installURL, status.available,
                   status.version, status.message});
  }
  return out;
}

QVariantList AgentSettings::availableAgents() const {
  QVariantList out;
  // Read once, so the sort and the "selected" flag below use the same id. If the selected agent is
  // not available, no row is flagged and the order is by name alone.
  const QString selected = selectedProviderID();
  for (const auto& row : agentchoices::availableAgents(rows(), selected))
    out << QVariantMap{{QStringLiteral("id"), row.id},
                       {QStringLiteral("name"), row.name},
                       {QStringLiteral("secondLine"), row.version.value_or(row.description)},
                       {QStringLiteral("selected"), row.id == selected}};
  return out;
}

QVariantList AgentSettings::installableAgents() const {
  QVariantList out;
  for (const auto& row : agentchoices::installableAgents(rows()))
    out << QVariantMap{{QStringLiteral("id"), row.id},
                       {QStringLiteral("name"), row.name},
                       {QStringLiteral("description"), row.description},
                       {QStringLiteral("installURL"), row.installURL},
                       {QStringLiteral("message"), row.message.value_or(QString())}};
  return out;
}

// Goes through the same filter as installableAgents(), so the count equals that list's length.
int AgentSettings::installableCount() const {
  return static_cast<int>(agentchoices::installableAgents(rows()).size());
}

QVariantList AgentSettings::allAgents() const {
  QVariantList out;
  // Walks the supported tools rather than the statuses, so an agent without a status still gets a
  // row, with an empty message.
  for (const localcli::Tool& tool : localcli::tools()) {
    QString message;
    for (const localcli::ToolStatus& status : agents_.statuses())
      if (status.id == tool.id) message = status.message.value_or(QString());
    out << QVariantMap{{QStringLiteral("id"), tool.id},
                       {QStringLiteral("name"), tool.name},
                       {QStringLiteral("customPath"), agents_.customPath(tool.id)},
                       {QStringLiteral("message"), message}};
  }
  return out;
}

QString AgentSettings::selectedProviderID() const { return agents_.selectedProviderID(); }

QString AgentSettings::selectedProviderName() const { return agents_.selectedProvider().name; }

QVariantList AgentSettings::modelOptions() const {
  QVariantList out;
  for (const auto& [value, label] : agentchoices::cliModelOptions(agents_.selectedProvider().id))
    out << QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
  return out;
}

QString AgentSettings::selectedModel() const {
  return defaults_.string(QString::fromLatin1(kSelectedModelKey))
      .value_or(QString::fromLatin1(agentchoices::kDefaultModel));
}

void AgentSettings::setSelectedModel(const QString& value) {
  // Compares the stored optional, not selectedModel(): with nothing stored, setting "default"
  // still writes the key, while setting an equal stored value again writes and signals nothing.
  if (defaults_.string(QString::fromLatin1(kSelectedModelKey)) == value) return;
  defaults_.setString(QString::fromLatin1(kSelectedModelKey), value);
  Q_EMIT changed();
}

// Matches the stored model against the current agent's options. With "claude" chosen, "opus" gives
// 2 (after "default" and "sonnet"), while a stored "gpt-5" gives -1.
int AgentSettings::selectedModelIndex() const {
  const auto options = agentchoices::cliModelOptions(agents_.selectedProvider().id);
  const QString model = selectedModel();
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].first == model) return static_cast<int>(i);
  return -1;
}

bool AgentSettings::isRefreshing() const { return agents_.isRefreshing(); }
bool AgentSettings::isTesting() const { return agents_.isTesting(); }
QString AgentSettings::testMessage() const { return agents_.testMessage(); }

void AgentSettings::setShowInstallable(bool shown) {
  if (shown == showInstallable_) return;
  showInstallable_ = shown;
  Q_EMIT changed();
}

QString AgentSettings::extraPathEntries() const { return agents_.extraPathEntries(); }

void AgentSettings::setExtraPathEntries(const QString& entries) { agents_.setExtraPathEntries(entries); }

void AgentSettings::select(const QString& id) {
  agents_.setSelectedProviderID(id);
  // Model names belong to one agent, so the old choice could be meaningless for the new one;
  // "default" is in each agent's options.
  setSelectedModel(QString::fromLatin1(agentchoices::kDefaultModel));
}

// The index counts within the same list modelOptions() shows, "default" being 0. An index outside
// it is ignored, including the -1 that selectedModelIndex() can return.
void AgentSettings::chooseModel(int index) {
  const auto options = agentchoices::cliModelOptions(agents_.selectedProvider().id);
  if (index < 0 || static_cast<size_t>(index) >= options.size()) return;
  setSelectedModel(options[static_cast<size_t>(index)].first);
}

void AgentSettings::rescan() { agents_.refresh(); }

void AgentSettings::test() { agents_.testSelectedProvider(); }

QString AgentSettings::customPath(const QString& id) const { return agents_.customPath(id); }

void AgentSettings::setCustomPath(const QString& id, const QString& path) { agents_.setCustomPath(id, path); }

// Signals only if the list was unfolded.
void AgentSettings::pageShown() { setShowInstallable(false); }

}  // namespace mivo
