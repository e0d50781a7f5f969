/*
 * Keeps the fixed table of settings sections and answers lookups by scanning it from the top.
 * Lookups and the filtered list return copies, so changing a result leaves the table as it was.
 * The order of the entries is the order in which visible() returns them.
 */
#include "Settings/SettingsSection.hpp"

namespace mivo {

// The table is built on the first call, which C++ makes thread-safe, and the same reference is
// returned afterwards.
const std::vector<SettingsSection>& SettingsSection::all() {
  // The last value of each entry is listedWhenSelfHosted. It is false for account, integrations,
  // privacy and feedback, so those four drop out in self-host mode.
  static const std::vector<SettingsSection> sections{
      {QStringLiteral("general"), QStringLiteral("General"),
       QStringLiteral("Everyday behavior and shortcuts"), true},
      {QStringLiteral("appearance"), QStringLiteral("Appearance"),
       QStringLiteral("Theme and reading comfort"), true},
      {QStringLiteral("account"), QStringLiteral("Account"),
       QStringLiteral("Your profile and sign-in on this computer"), false},
      {QStringLiteral("aiCLI"), QStringLiteral("AI & CLI"),
       QStringLiteral("Local agents and your paired devices"), true},
      {QStringLiteral("selfHosting"), QStringLiteral("Self-Hosting"),
       QStringLiteral("Run the server on this computer"), true},
      {QStringLiteral("cache"), QStringLiteral("Cache"), QStringLiteral("Offline data and downloaded media"),
       true},
      {QStringLiteral("notifications"), QStringLiteral("Notifications"),
       QStringLiteral("Digests and system permissions"), true},
      {QStringLiteral("integrations"), QStringLiteral("Integrations"),
       QStringLiteral("Spotify and Apple Music"), false},
      {QStringLiteral("privacy"), QStringLiteral("Privacy"),
       QStringLiteral("Age, consent, export, and deletion"), false},
      {QStringLiteral("importData"), QStringLiteral("Import"), QStringLiteral("Bring bookmarks into Mivo"),
       true},
      {QStringLiteral("feedback"), QStringLiteral("Feedback"),
       QStringLiteral("Requests, ideas, bug reports, and votes"), false},
      {QStringLiteral("about"), QStringLiteral("About the App"),
       QStringLiteral("Why Mivo exists and who built it"), true},
  };
  return sections;
}

std::optional<SettingsSection> SettingsSection::fromTitle(const QString& title) {
  // The comparison is case-sensitive: "Cache" finds its section, "cache" doesn't.
  for (const SettingsSection& section : all())
    if (section.title == title) return section;
  return std::nullopt;
}

std::optional<SettingsSection> SettingsSection::fromKey(const QString& key) {
  // Keys are matched exactly too, without the "settings." prefix: "aiCLI", not "settings.aiCLI".
  for (const SettingsSection& section : all())
    if (section.key == key) return section;
  return std::nullopt;
}

std::vector<SettingsSection> SettingsSection::visible(bool selfHosted) {
  std::vector<SettingsSection> shown;
  // With selfHosted false all twelve sections pass; with true, eight remain.
  for (const SettingsSection& section : all())
    if (!selfHosted || section.listedWhenSelfHosted) shown.push_back(section);
  return shown;
}

}  // namespace mivo
