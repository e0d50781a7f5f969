/*
 * Moves the blocking work of finding and running external programs onto the pool's workers, so
 * that the calling coroutine is suspended and its thread stays free. The runs share one stop
 * object, which is how a single request ends them together.
 */
#include "Ingest/IngestTools.hpp"

#include "Data/OffMain.hpp"

namespace mivo {

QCoro::Task<std::optional<QString>> IngestTools::locate(SelfHostTool tool) const {
  const std::optional<SelfHostToolLocation> location = co_await offMain(pool_, search_.resolver(tool));
  if (!location) co_return std::nullopt;
  co_return location->path;
}

QCoro::Task<ToolRunResult> IngestTools::run(QString executable, QStringList arguments,
                                            std::optional<QMap<QString, QString>> environment,
                                            QString directory, double timeoutSeconds,
                                            qint64 maxStdoutBytes) const {
  ToolRunRequest request;
  request.executable = std::move(executable);
  request.arguments = std::move(arguments);
  request.environment = std::move(environment);
  request.currentDirectory = std::move(directory);
  // Fractions of a second survive down to the millisecond: 2.5 becomes 2500.
  request.timeout = std::chrono::milliseconds(static_cast<qint64>(timeoutSeconds * 1000));
  request.maxStdout = maxStdoutBytes;
  request.stop = stop_;
  // The lambda holds its own copy of the request.
  auto awaited1 = offMain(pool_, [request] { return runTool(request); });
  co_return co_await std::move(awaited1);
}

}  // namespace mivo
