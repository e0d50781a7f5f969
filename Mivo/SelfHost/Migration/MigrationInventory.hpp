// What one backend holds, family by family, by the ids a migration copies under: saves by "id",
// the media their saves name, days by key, records by collection and document id, custom
// collections by "id". A survey compares the source's inventory with the destination's, so its
// counts say how much of the source is already there; a run's closing check does the same.
// A unit without an id is counted, but never found anywhere. Plain value; any thread.
#pragma once

#include <QJsonArray>
#include <QString>
#include <map>
#include <optional>
#include <set>

#include "SelfHost/Migration/MigrationTypes.hpp"

namespace mivo {

class LibraryInventory {
 public:
  void addSaves(const QJsonArray& page);
  void addDays(const QJsonArray& page);
  void addRecords(const QString& collection, const QJsonArray& page);
  void addCollections(const QJsonArray& collections);

  // Units per family, an entry for each of the five.
  FamilyCounts counts() const;
  // The records family's count by record collection.
  const RecordCounts& recordCounts() const { return records_; }
  // Per family, how many of this inventory's units `destination` holds. The destination gives a
  // medium's copy an id of its own: a medium counts as there when `mediaMap` names its copy.
  FamilyCounts presentIn(const LibraryInventory& destination,
                         const std::map<QString, QString>& mediaMap) const;

 private:
  void add(MigrationFamily family, const std::optional<QString>& id);

  std::map<MigrationFamily, std::set<QString>> units_;
  std::map<MigrationFamily, int> unnamed_;  // units without an id
  RecordCounts records_;
};

// The id a record is copied under: "documentId", else "id", else the id made from its content.
QString recordDocumentID(const QString& collection, const QJsonObject& record);

}  // namespace mivo
