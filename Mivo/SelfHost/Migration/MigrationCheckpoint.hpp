// The migration's memory for one direction: each family's progress, the media map, the units
// already copied and the cursor of every list being walked. One compact JSON file per direction
// ("migration-<direction>.json") in the self-host library folder, replaced atomically; a file
// that is missing or not exactly of the expected shape is taken for none. CheckpointSaver
// batches the writes (every 100 units or 2 s, and whenever a stop asks for it).
// Main thread only.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "SelfHost/Migration/MigrationTypes.hpp"

namespace mivo {

struct MigrationCheckpoint {
  MigrationDirection direction = MigrationDirection::cloudToSelfHosted;
  FamilyProgressMap progress;
  std::map<QString, QString> mediaMap;
  std::set<QString> done;
  std::map<QString, QString> cursors;
  bool operator==(const MigrationCheckpoint&) const = default;

  QByteArray encode() const;
  // None unless every member is present with its exact type.
  static std::optional<MigrationCheckpoint> decode(const QByteArray& bytes);
  // Drops every cursor whose key begins with the family's raw value and ":".
  void dropCursors(MigrationFamily family);
};

QString checkpointFileName(MigrationDirection direction);
// The stored checkpoint of the direction in `folder`, or a fresh one.
MigrationCheckpoint loadCheckpoint(const QString& folder, MigrationDirection direction);
// Replaces the file whole; false on any failure. The folder is not created.
bool writeCheckpoint(const QString& folder, const MigrationCheckpoint& checkpoint);

// Writes a checkpoint after every `batchUnits` requests or once `batchInterval` has passed
// since the last write (a timer writes pending changes when the requests stop coming), and at
// once when flushed. `source` gives the checkpoint as it stands at the moment of writing.
class CheckpointSaver {
 public:
  static constexpr int kBatchUnits = 100;
  static constexpr int kBatchIntervalMs = 2000;

  CheckpointSaver(std::function<QString()> folder, std::function<const MigrationCheckpoint&()> source);

  // One unit's change is in memory; writes when the batch is full or old enough.
  void request();
  // Writes now when anything is pending (or `always`).
  void flush(bool always = true);
  int writes() const { return writes_; }
  bool pending() const { return pending_ > 0; }

 private:
  void write();

  std::function<QString()> folder_;
  std::function<const MigrationCheckpoint&()> source_;
  QTimer timer_;
  QElapsedTimer sinceWrite_;
  int pending_ = 0;
  int writes_ = 0;
};

}  // namespace mivo
