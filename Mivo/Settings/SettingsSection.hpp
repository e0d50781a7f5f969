// SettingsSection: the sections of the settings page, in their order: each one's key (the
// settings entry of the screen table, "settings.<key>"), title, one-line subtitle and whether
// it is listed while the self-host backend is chosen. Pure data; any thread.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace mivo {

struct SettingsSection {
  QString key;
  QString title;
  QString subtitle;
  bool listedWhenSelfHosted = true;

  // Every section in declaration order.
  static const std::vector<SettingsSection>& all();
  // The section of exactly this title; none for any other text.
  static std::optional<SettingsSection> fromTitle(const QString& title);
  static std::optional<SettingsSection> fromKey(const QString& key);
  // The sections the list shows for the backend mode, in declaration order.
  static std::vector<SettingsSection> visible(bool selfHosted);
};

}  // namespace mivo
