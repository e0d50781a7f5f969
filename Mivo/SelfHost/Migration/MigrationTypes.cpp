/*
 * Turns the migration's directions and families into stored names and user-facing words, and
 * reduces count maps to a survey sentence or a list of shortfalls. The parsers try the enumerators
 * through the matching rawValue, so a name is spelled in one place and both ways stay in step.
 * Both results read counts through countOf, which makes an absent family equal to 0. The functions
 * keep no state between calls.
 */
#include "SelfHost/Migration/MigrationTypes.hpp"
#include "Data/CountText.hpp"

#include <QStringList>
#include <algorithm>
#include <iterator>

namespace mivo {

// Saved checkpoints carry this text in their direction field and file name, so renaming it orphans
// existing ones. A further enumerator would need its own branch, as the second name serves for
// whatever is not cloudToSelfHosted.
QString rawValue(MigrationDirection direction) {
  return direction == MigrationDirection::cloudToSelfHosted ? QStringLiteral("cloudToSelfHosted")
                                                            : QStringLiteral("selfHostedToCloud");
}

// The match is exact and case-sensitive; "sideways" gives nullopt rather than a default direction.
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
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {};
}

// Searches kMigrationFamilies, so a family absent from that array would never be recognised here,
// even with a name in rawValue.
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

// Uses find because the map is const and a lookup must not insert an entry.
int countOf(const FamilyCounts& counts, MigrationFamily family) {
  const auto it = counts.find(family);
  return it == counts.end() ? 0 : it->second;
}

namespace {

struct RecordNoun {
  const char* collection;
  const char* singular;
  const char* plural;
};

// The record collections a migration copies, in its order, by the names the survey gives them.
constexpr RecordNoun kRecordNouns[] = {
    {"notes", "note", "notes"},
    {"picks", "pick", "picks"},
    {"plans", "plan", "plans"},
    {"canvases", "canvas", "canvases"},
    {"moodboards", "moodboard", "moodboards"},
    {"creatorDrafts", "creator draft", "creator drafts"},
};

// "7 notes", "2 picks", … in the collections' order; none when a collection has no noun here.
std::optional<QStringList> recordParts(const RecordCounts& records) {
  QStringList parts;
  // The first pass only looks for an unknown collection and gives up on one, even with count 0.
  // Leaving it out instead would make the sentence silently short of some records.
  for (const auto& entry : records) {
    const QString& collection = entry.first;
    const auto* known =
        std::find_if(std::begin(kRecordNouns), std::end(kRecordNouns),
                     [&](const RecordNoun& noun) { return collection == QLatin1String(noun.collection); });
    if (known == std::end(kRecordNouns)) return std::nullopt;
  }
  // Walks the noun table, not the map: the map sorts by key and would put "canvases" before
  // "notes".
  for (const RecordNoun& noun : kRecordNouns) {
    const auto it = records.find(QLatin1String(noun.collection));
    if (it == records.end() || it->second <= 0) continue;
    parts << countedText(it->second, QLatin1String(noun.singular), QLatin1String(noun.plural));
  }
  return parts;
}

}  // namespace

QString MigrationSurvey::summary() const {
  QStringList parts;
  // The sentence has an order of its own, saves before images, unlike kMigrationFamilies. A new
  // family must be added here too or it goes unmentioned.
  for (auto f : {MigrationFamily::bookmarks, MigrationFamily::media, MigrationFamily::dayDumps,
                 MigrationFamily::records, MigrationFamily::customCollections}) {
    const int n = countOf(counts, f);
    if (n <= 0) continue;
    // Without a breakdown, or with one that recordParts refuses, control falls through to the
    // family's own noun.
    if (f == MigrationFamily::records && !records.empty()) {
      if (const auto kinds = recordParts(records)) {
        parts << *kinds;
        continue;
      }
    }
    parts << countedText(n, singularNoun(f), pluralNoun(f));
  }
  return parts.isEmpty() ? QStringLiteral("Nothing to copy") : parts.join(QStringLiteral(", "));
}

// Only a shortfall counts. With media expected 2 and absent from found, 0 < 2 reports it;
// bookmarks expected 5 and found 7 pass, as the destination may hold more.
std::vector<MigrationFamily> MigrationVerification::missingFamilies() const {
  std::vector<MigrationFamily> missing;
  for (auto f : kMigrationFamilies)
    if (countOf(found, f) < countOf(expected, f)) missing.push_back(f);
  return missing;
}

}  // namespace mivo
