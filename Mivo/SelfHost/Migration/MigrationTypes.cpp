#include "SelfHost/Migration/MigrationTypes.hpp"

#include <QStringList>

namespace mivo {

QString rawValue(MigrationDirection direction) {
  return direction == MigrationDirection::cloudToSelfHosted ? QStringLiteral("cloudToSelfHosted")
                                                            : QStringLiteral("selfHostedToCloud");
}

std::optional<MigrationDirection> migrationDirectionFromRaw(const QString& raw) {
  for (auto d : {MigrationDirection::cloudToSelfHosted, MigrationDirection::selfHostedToCloud})
    if (rawValue(d) == raw) return d;
  return std::nullopt;
}

QString rawValue(MigrationFamily family) {
  switch (family) {
    case MigrationFamily::media:
      return QStringLiteral("media");
    case MigrationFamily::bookmarks:
      return QStringLiteral("bookmarks");
    case MigrationFamily::dayDumps:
      return QStringLiteral("dayDumps");
    case MigrationFamily::records:
      return QStringLiteral("records");
    case MigrationFamily::customCollections:
      return QStringLiteral("customCollections");
  }
  return {};
}

std::optional<MigrationFamily> migrationFamilyFromRaw(const QString& raw) {
  for (auto f : kMigrationFamilies)
    if (rawValue(f) == raw) return f;
  return std::nullopt;
}

QString singularNoun(MigrationFamily family) {
  switch (family) {
    case MigrationFamily::media:
      return QStringLiteral("image");
    case MigrationFamily::bookmarks:
      return QStringLiteral("save");
    case MigrationFamily::dayDumps:
      return QStringLiteral("day dump");
    case MigrationFamily::records:
      return QStringLiteral("note or plan");
    case MigrationFamily::customCollections:
      return QStringLiteral("collection");
  }
  return {};
}

QString pluralNoun(MigrationFamily family) {
  switch (family) {
    case MigrationFamily::media:
      return QStringLiteral("images");
    case MigrationFamily::bookmarks:
      return QStringLiteral("saves");
    case MigrationFamily::dayDumps:
      return QStringLiteral("day dumps");
    case MigrationFamily::records:
      return QStringLiteral("notes, picks & plans");
    case MigrationFamily::customCollections:
      return QStringLiteral("collections");
  }
  return {};
}

QString familyLabel(MigrationFamily family) {
  switch (family) {
    case MigrationFamily::media:
      return QStringLiteral("Media");
    case MigrationFamily::bookmarks:
      return QStringLiteral("Bookmarks");
    case MigrationFamily::dayDumps:
      return QStringLiteral("Day Dumps");
    case MigrationFamily::records:
      return QStringLiteral("Notes, picks, plans & canvases");
    case MigrationFamily::customCollections:
      return QStringLiteral("Collections");
  }
  return {};
}

int countOf(const FamilyCounts& counts, MigrationFamily family) {
  const auto it = counts.find(family);
  return it == counts.end() ? 0 : it->second;
}

QString MigrationSurvey::summary() const {
  QStringList parts;
  for (auto f : {MigrationFamily::bookmarks, MigrationFamily::media, MigrationFamily::dayDumps,
                 MigrationFamily::records, MigrationFamily::customCollections}) {
    const int n = countOf(counts, f);
    if (n > 0) parts << QString::number(n) + QLatin1Char(' ') + (n == 1 ? singularNoun(f) : pluralNoun(f));
  }
  return parts.isEmpty() ? QStringLiteral("Nothing to copy") : parts.join(QStringLiteral(", "));
}

std::vector<MigrationFamily> MigrationVerification::missingFamilies() const {
  std::vector<MigrationFamily> missing;
  for (auto f : kMigrationFamilies)
    if (countOf(found, f) < countOf(expected, f)) missing.push_back(f);
  return missing;
}

}  // namespace mivo
