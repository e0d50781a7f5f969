// The external programs as the ingestion reaches them, over the enrichment toolchain's search and
// runner: where each tool is (looked up afresh on every call, on a worker of `pool`, since the
// search may start each candidate to see that it runs), the search path handed to the
// downloader, and one run of a program with an argument vector (never a shell) on a worker
// thread while the calling coroutine waits; `stopAll` ends every run (its process group) and
// refuses new ones, for the quit. Main thread (the runs block workers of `pool`; `stopAll` may be
// called from any thread).
#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>

#include "Platform/SelfHostTools.hpp"
#include "Platform/ToolProcessRunner.hpp"

namespace mivo {

class IngestTools {
 public:
  IngestTools(SelfHostToolSearch& search, QThreadPool& pool)
      : search_(search), pool_(pool), stop_(std::make_shared<ToolRunStop>()) {}

  QCoro::Task<std::optional<QString>> locate(SelfHostTool tool) const;
  QStringList searchPath() const { return search_.searchDirectories(); }
  // `environment` none: this process's own; `directory` empty: this process's. Throws
  // ToolLaunchError when the program cannot be started.
  QCoro::Task<ToolRunResult> run(QString executable, QStringList arguments,
                                 std::optional<QMap<QString, QString>> environment, QString directory,
                                 double timeoutSeconds, qint64 maxStdoutBytes) const;
  void stopAll() { stop_->request(); }

 private:
  SelfHostToolSearch& search_;
  QThreadPool& pool_;
  std::shared_ptr<ToolRunStop> stop_;
};

}  // namespace mivo
