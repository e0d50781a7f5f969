// ImportRunRecord: the bookmarks import in progress, kept on disk so that a run stopped midway (a
// crash, a quit) goes on at the next start. Two owner-only files in one folder, each replaced
// atomically: "import-run.json" holds the run's links in order (written once as the run starts)
// and "import-progress.json" how many of them were handled and saved (written after each batch).
// A record that cannot be read is treated as none. Main thread (small writes).
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "Capture/ImportLinks.hpp"
#include "Capture/ImportReaders.hpp"

namespace mivo {

// The links of a run, shared by the import queue and the run it started: never null.
using ImportItems = std::shared_ptr<const ImportLinks>;

struct ImportRun {
  QString id;  // ties the progress to its run
  ImportSource source = ImportSource::html;
  ImportItems items = std::make_shared<const ImportLinks>();
  int handled = 0;  // links tried, from the first
  int saved = 0;    // of those, saved
};

class ImportRunRecord {
 public:
  // An empty folder keeps nothing.
  explicit ImportRunRecord(QString folder);

  // The run left unfinished, if any.
  std::optional<ImportRun> load() const;
  // Starts recording `run` (replacing any earlier record); false when it could not be written.
  bool begin(const ImportRun& run);
  bool progress(const QString& runId, int handled, int saved);
  // The run ended or was given up: the record goes.
  void finish();

 private:
  QString path(const char* name) const;
  QString folder_;
};

}  // namespace mivo
