/*
 * Reduces JSON pages of a library to id sets per family, so that two libraries can be compared by
 * set lookups. The add methods take pages in any order and build up the sets, with a separate
 * tally for units that have no id. counts() sums both, while presentIn() matches the sets alone
 * and goes through the media map for media.
 */
#include "SelfHost/Migration/MigrationInventory.hpp"

#include <QJsonObject>

#include "SelfHost/Migration/MigrationDocuments.hpp"

namespace mivo {

namespace {

// The string member `name`, or none.
std::optional<QString> idMember(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

}  // namespace

QString recordDocumentID(const QString& collection, const QJsonObject& record) {
  if (auto id = idMember(record, "documentId")) return *id;
  if (auto id = idMember(record, "id")) return *id;
  // copyRecordPage takes its ids from here too, so a record without an id is counted under the id
  // it is copied under.
  return deterministicID(QStringLiteral("record:") + collection, record);
}

// Named units go into a set, so a repeated id counts once; units without an id are tallied one by
// one.
void LibraryInventory::add(MigrationFamily family, const std::optional<QString>& id) {
  if (id)
    units_[family].insert(*id);
  else
    ++unnamed_[family];
}

void LibraryInventory::addSaves(const QJsonArray& page) {
  // The reference stays valid while add() creates other families' entries, because inserting into
  // a std::map moves nothing.
  auto& media = units_[MigrationFamily::media];
  for (const auto& value : page) {
    const QJsonObject save = value.toObject();
    add(MigrationFamily::bookmarks, idMember(save, "id"));
    for (const QString& medium : mediaIDs(save)) media.insert(medium);
  }
}

void LibraryInventory::addDays(const QJsonArray& page) {
  for (const auto& value : page) {
    const QJsonObject day = value.toObject();
    auto key = idMember(day, "dayKey");
    if (!key) key = idMember(day, "day_key");
    add(MigrationFamily::dayDumps, key);
  }
}

void LibraryInventory::addRecords(const QString& collection, const QJsonArray& page) {
  auto& records = units_[MigrationFamily::records];
  // Indexing creates the entry, so an empty page still lists its collection with 0.
  int& inCollection = records_[collection];
  for (const auto& value : page) {
    // The prefix keeps equal ids of different collections apart: "a:1" and "b:1" are two units.
    records.insert(collection + QLatin1Char(':') + recordDocumentID(collection, value.toObject()));
    ++inCollection;
  }
}

void LibraryInventory::addCollections(const QJsonArray& collections) {
  for (const auto& value : collections)
    add(MigrationFamily::customCollections, idMember(value.toObject(), "id"));
}

FamilyCounts LibraryInventory::counts() const {
  FamilyCounts counts;
  for (auto family : kMigrationFamilies) {
    const auto named = units_.find(family);
    const auto unnamed = unnamed_.find(family);
    // With 3 distinct ids and 2 units without one, the family counts 5.
    counts[family] = (named == units_.end() ? 0 : static_cast<int>(named->second.size())) +
                     (unnamed == unnamed_.end() ? 0 : unnamed->second);
  }
  return counts;
}

FamilyCounts LibraryInventory::presentIn(const LibraryInventory& destination,
                                         const std::map<QString, QString>& mediaMap) const {
  FamilyCounts present;
  for (auto family : kMigrationFamilies) {
    int n = 0;
    const auto mine = units_.find(family);
    const auto theirs = destination.units_.find(family);
    // addSaves creates the media entry even for saves that name no media, so a destination whose
    // saves were read passes this test and the map decides.
    if (mine != units_.end() && theirs != destination.units_.end()) {
      for (const QString& unit : mine->second)
        if (family == MigrationFamily::media ? mediaMap.contains(unit) : theirs->second.contains(unit)) ++n;
    }
    present[family] = n;
  }
  return present;
}

}  // namespace mivo
