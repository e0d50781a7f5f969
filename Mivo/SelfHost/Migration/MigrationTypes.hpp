// The values of a library migration: the two directions, the five families in run order with
// their nouns and labels, a family's progress, an item failure, the survey and the closing check.
// Plain values; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <array>
#include <map>
#include <optional>
#include <vector>

namespace mivo {

enum class MigrationDirection { cloudToSelfHosted, selfHostedToCloud };
enum class MigrationFamily { media, bookmarks, dayDumps, records, customCollections };

// Every family, in the order of a run.
inline constexpr std::array<MigrationFamily, 5> kMigrationFamilies{
    MigrationFamily::media, MigrationFamily::bookmarks, MigrationFamily::dayDumps, MigrationFamily::records,
    MigrationFamily::customCollections};

QString rawValue(MigrationDirection direction);
std::optional<MigrationDirection> migrationDirectionFromRaw(const QString& raw);
QString rawValue(MigrationFamily family);
std::optional<MigrationFamily> migrationFamilyFromRaw(const QString& raw);
QString singularNoun(MigrationFamily family);
QString pluralNoun(MigrationFamily family);
// The family's label in the sheet's rows.
QString familyLabel(MigrationFamily family);

struct FamilyProgress {
  int done = 0;
  int total = 0;
  int skipped = 0;
  bool finished = false;
  bool operator==(const FamilyProgress&) const = default;
};

using FamilyProgressMap = std::map<MigrationFamily, FamilyProgress>;
using FamilyCounts = std::map<MigrationFamily, int>;
// The records family's count by record collection ("notes" 7, "picks" 2).
using RecordCounts = std::map<QString, int>;

struct MigrationItemError {
  QUuid id;
  MigrationFamily family = MigrationFamily::media;
  QString itemID;
  QString message;
  bool operator==(const MigrationItemError&) const = default;
};

struct MigrationSurvey {
  FamilyCounts counts;
  QDateTime takenAt;
  // How the records family's count is made up; empty when not known.
  RecordCounts records;
  bool operator==(const MigrationSurvey&) const = default;
  // "2 saves, 7 notes, 2 picks" (each kind of record by its own noun when `records` tells them,
  // "1 note or plan" when it does not); "Nothing to copy" when every count is 0 or absent.
  QString summary() const;
};

struct MigrationVerification {
  FamilyCounts expected;
  FamilyCounts found;
  bool operator==(const MigrationVerification&) const = default;
  // The families, in run order, whose found count is below the expected one.
  std::vector<MigrationFamily> missingFamilies() const;
};

int countOf(const FamilyCounts& counts, MigrationFamily family);

}  // namespace mivo
