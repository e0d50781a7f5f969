/*
 * Keeps one status entry per supported tool and launches the chosen tool for tests and streamed
 * answers. Detection and test launches block on worker threads with copies of the settings, then
 * resume as coroutines that check a QPointer before they touch the service. A finished detection
 * replaces statuses_, from which tests and runs take the executable's path. A streamed run lives
 * in its coroutine frame and leaves a pointer to its wait in runs_, so that stopRuns() can end it
 * without the event loop.
 */
#include "LocalAI/SystemLocalCLIService.hpp"

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "Bookmarks/HeapRelease.hpp"
#include "Data/OutsideWaits.hpp"
#include "LocalAI/LocalCLIOutput.hpp"
#include "LocalAI/StreamRunWait.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {
namespace {

QMap<QString, QString> systemEnvironment() {
  QMap<QString, QString> out;
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& key : environment.keys()) out.insert(key, environment.value(key));
  return out;
}

// The text a run hands on from which it counts as large (two megabytes as the pieces hold it).
constexpr qint64 kLargeRunCharacters = qint64{1} << 20;

// A run that handed on a large answer leaves megabytes freed inside the heap once its texts are
// gone (the pieces on their way, the rows of an answer its consumer replaced with the failure),
// which the allocator keeps for the process's life. They go back to the system on the next turn of
// the event loop, after the consumer has taken the outcome, on a worker: the trim walks the heap.
class LargeRunRelease {
 public:
  // Keeps a reference, not a value: the count is still zero here and is read when the run's frame
  // is torn down, so the counter must outlive this object.
  explicit LargeRunRelease(const qint64& handedOn) : handedOn_(handedOn) {}
  LargeRunRelease(const LargeRunRelease&) = delete;
  LargeRunRelease& operator=(const LargeRunRelease&) = delete;
  LargeRunRelease(LargeRunRelease&&) = delete;
  LargeRunRelease& operator=(LargeRunRelease&&) = delete;
  ~LargeRunRelease() {
    // With the limit at 1,048,576 characters, an answer of 1,048,575 leaves the heap alone and one
    // character more starts the trim.
    if (handedOn_ < kLargeRunCharacters) return;
    // The timer hangs on the application object and its lambda captures nothing, because the run's
    // frame is being destroyed while this executes.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [] { QThreadPool::globalInstance()->start([] { releaseFreedHeapMemory(); }); });
  }

 private:
  const qint64& handedOn_;
};

}  // namespace

SystemLocalCLIService::SystemLocalCLIService(UserDefaults& defaults, QObject* parent)
    : SystemLocalCLIService(defaults, Options{}, parent) {}

SystemLocalCLIService::SystemLocalCLIService(UserDefaults& defaults, Options options, QObject* parent)
    : LocalCLIService(defaults, parent), settings_(defaults), options_(std::move(options)) {
  if (options_.environment.isEmpty()) options_.environment = systemEnvironment();
  extraPathEntries_ = defaults.string(QString::fromLatin1(kExtraPathEntriesKey)).value_or(QString());
  // A missing key, malformed JSON or a value that is not an object all give an empty object here,
  // and so no custom paths.
  const QJsonObject paths =
      QJsonDocument::fromJson(
          defaults.string(QString::fromLatin1(kCustomPathsKey)).value_or(QString()).toUtf8())
          .object();
  // Entries that are not strings are skipped, and the next setCustomPath() that changes something
  // writes the map back without them.
  for (auto it = paths.begin(); it != paths.end(); ++it)
    if (it.value().isString()) customPaths_.insert(it.key(), it.value().toString());
  // One placeholder per tool gives the settings rows something to show until the first detection
  // replaces the whole vector.
  for (const localcli::Tool& tool : localcli::tools()) {
    localcli::ToolStatus placeholder;
    placeholder.id = tool.id;
    if (customPaths_.contains(tool.id)) placeholder.configuredPath = customPaths_.value(tool.id);
    placeholder.message = QStringLiteral("Checking\u2026");
    statuses_.push_back(placeholder);
  }
  // Queued, so the first detection starts from the event loop after construction, and listeners
  // connected by then hear its signals.
  if (options_.refreshAtStart)
    QMetaObject::invokeMethod(this, &SystemLocalCLIService::refresh, Qt::QueuedConnection);
  // At quit no event loop resumes a run's frame: its tool is stopped and the frame ended here.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &SystemLocalCLIService::stopRuns);
}

// A wait for a detection's statuses (waitsOf) ends here, before the service it waits on is gone.
SystemLocalCLIService::~SystemLocalCLIService() {
  endWaitsOf(*this);
  // Must happen while the members still exist: a resumed run sees a QPointer that is not yet null,
  // since that is cleared only in QObject's destructor, and goes on to use runs_.
  stopRuns();
}

void SystemLocalCLIService::stopRuns() {
  // The workers share this object, and nothing in this class replaces it, so a detection or test
  // begun later carries the stop already requested.
  probeStop_->request();
  // Each wait is taken out of runs_ before its frame resumes, so the erase in runStreaming() then
  // finds nothing to remove.
  StreamRunWait::endAll(runs_);
}

// None means an unknown id. A known tool that was not found still gives a value, with an empty
// path if none was selected, so callers have to look at the fields too.
std::optional<LocalCLIStatus> SystemLocalCLIService::status(const QString& id) const {
  for (const auto& s : statuses_)
    if (s.id == id) return LocalCLIStatus{s.id, s.available, s.selectedPath.value_or(QString())};
  return std::nullopt;
}

QVariantList SystemLocalCLIService::statusRows() const {
  QVariantList rows;
  for (const auto& s : statuses_) {
    const localcli::Tool* tool = localcli::tool(s.id);
    // Absent optionals become empty strings, so a row has the same keys whether its tool was found
    // or not.
    rows << QVariantMap{{QStringLiteral("id"), s.id},
                        {QStringLiteral("name"), tool->name},
                        {QStringLiteral("description"), tool->description},
                        {QStringLiteral("installURL"), tool->installURL},
                        {QStringLiteral("available"), s.available},
                        {QStringLiteral("path"), s.selectedPath.value_or(QString())},
                        {QStringLiteral("version"), s.version.value_or(QString())},
                        {QStringLiteral("message"), s.message.value_or(QString())},
                        {QStringLiteral("selected"), s.id == selectedProviderID()}};
  }
  return rows;
}

// Computed on each call from the current entries, so a changed setting reaches the next detection
// or run without a cache to invalidate.
QStringList SystemLocalCLIService::searchDirectories() const {
  return localcli::searchDirectories(extraPathEntries_, options_.environment.value(QStringLiteral("PATH")),
                                     options_.home);
}

QMap<QString, QString> SystemLocalCLIService::processEnvironment(const QString& toolID) const {
  return localcli::processEnvironment(toolID, options_.environment, searchDirectories());
}

void SystemLocalCLIService::setExtraPathEntries(const QString& entries) {
  // Unchanged text ends here, without a write, a signal or another detection.
  if (entries == extraPathEntries_) return;
  extraPathEntries_ = entries;
  settings_.setString(QString::fromLatin1(kExtraPathEntriesKey), entries);
  Q_EMIT extraPathEntriesChanged();
  refreshWithNewSettings();
}

// A running detection copied its settings when it began and cannot see a change. Several changes
// during one detection set the same flag and cost a single further pass.
void SystemLocalCLIService::refreshWithNewSettings() {
  if (refreshing_)
    refreshAgain_ = true;
  else
    refresh();
}

void SystemLocalCLIService::setCustomPath(const QString& toolID, const QString& path) {
  if (!localcli::tool(toolID)) return;
  const QString trimmedPath = path.trimmed();
  // value() gives an empty string for a tool without an entry, so clearing a path that was never
  // set also stops here.
  if (trimmedPath == customPaths_.value(toolID)) return;
  if (trimmedPath.isEmpty())
    customPaths_.remove(toolID);
  else
    customPaths_.insert(toolID, trimmedPath);
  // All custom paths share one settings key, so the whole map is written again as a JSON object
  // from tool id to path.
  QJsonObject stored;
  for (auto it = customPaths_.cbegin(); it != customPaths_.cend(); ++it) stored.insert(it.key(), it.value());
  settings_.setString(QString::fromLatin1(kCustomPathsKey),
                      QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
  refreshWithNewSettings();
}

void SystemLocalCLIService::refresh() {
  if (refreshing_) return;
  refreshing_ = true;
  // A new detection drops the last test's message, which is why testingChanged is emitted although
  // no test starts.
  testMessage_.clear();
  Q_EMIT refreshingChanged();
  Q_EMIT testingChanged();
  // The task object is discarded at once, but the coroutine goes on: QCoro starts it eagerly and
  // lets it finish without its handle.
  auto running = detect(this);
}

// Static, with a QPointer in place of this, because the service can be destroyed while the worker
// is still probing.
QCoro::Task<void> SystemLocalCLIService::detect(QPointer<SystemLocalCLIService> self) {
  // Everything the worker needs is copied before the first suspension, so it never reads the
  // service's members from its own thread.
  const QMap<QString, QString> customPaths = self->customPaths_;
  const QStringList directories = self->searchDirectories();
  const QString home = self->options_.home;
  std::shared_ptr<const ToolRunStop> stop = self->probeStop_;
  // The future is a statement of its own: a temporary inside co_await is destroyed twice by GCC 12.
  QFuture<std::vector<localcli::ToolStatus>> detection =
      QtConcurrent::run([customPaths, directories, home, stop] {
        std::vector<localcli::ToolStatus> out;
        for (const localcli::Tool& tool : localcli::tools()) {
          const auto custom = customPaths.contains(tool.id)
                                  ? std::optional<QString>(customPaths.value(tool.id))
                                  : std::nullopt;
          out.push_back(localcli::detectStatus(tool, custom, directories, home, stop));
        }
        return out;
      });
  auto statuses = co_await detection;
  if (!self) co_return;
  self->statuses_ = std::move(statuses);
  // Cleared before the signals, so a slot that calls refresh() starts a new detection instead of
  // being turned away.
  self->refreshing_ = false;
  // An available choice is kept. Otherwise the first available tool in list order takes over: with
  // the second chosen but missing and the first and third found, the first is selected. If none is
  // available the choice stays.
  const auto chosen = self->status(self->selectedProviderID());
  if (!chosen || !chosen->available) {
    for (const auto& s : self->statuses_)
      if (s.available) {
        self->setSelectedProviderID(s.id);
        break;
      }
  }
  Q_EMIT self->statusesChanged();
  Q_EMIT self->refreshingChanged();
  Q_EMIT self->refreshed();
  // The flag is reset before the call, so a change made during the next detection can ask for
  // another one.
  if (self && std::exchange(self->refreshAgain_, false)) self->refresh();
}

void SystemLocalCLIService::testSelectedProvider() {
  // One test at a time: testing_ stays set until test() resumes with its message.
  if (testing_) return;
  const LocalCLIProvider provider = selectedProvider();
  const auto chosen = status(provider.id);
  if (!chosen || chosen->selectedPath.isEmpty()) {
    testMessage_ = provider.name + QStringLiteral(" is not available.");
    Q_EMIT testingChanged();
    return;
  }
  testing_ = true;
  testMessage_ = QStringLiteral("Testing ") + provider.name + QStringLiteral("...");
  Q_EMIT testingChanged();
  const localcli::Tool* tool = localcli::tool(provider.id);
  auto running = test(this, chosen->selectedPath, provider.name,
                      tool ? tool->versionArguments : QStringList{QStringLiteral("--version")},
                      processEnvironment(provider.id));
}

// The parameters are taken by value because the frame outlives the caller's temporaries. The stop
// object is shared with the worker, which keeps it alive even if the service goes first.
QCoro::Task<void> SystemLocalCLIService::test(QPointer<SystemLocalCLIService> self, QString path,
                                              QString name, QStringList arguments,
                                              QMap<QString, QString> environment) {
  QFuture<QString> launch = QtConcurrent::run([path, name, arguments, environment, stop = self->probeStop_] {
    const QString failed = QStringLiteral("Could not launch ") + name + QStringLiteral(": ");
    ToolRunResult run;
    try {
      // A launch failure or a requested stop arrives as an exception and is turned into text here,
      // so the code after co_await still runs and resets testing_.
      run = runTool({path, arguments, environment, QString(), std::chrono::seconds(3), 65536, stop});
    } catch (const ToolLaunchError& error) {
      return failed + QString::fromLocal8Bit(error.what());
    } catch (const ToolRunStopped& error) {
      return failed + QString::fromLocal8Bit(error.what());
    }
    // Tested before the exit state, so a tool that ran past three seconds is reported as a timeout
    // and not as a failed exit.
    if (run.timedOut) return failed + LocalCLIError(LocalCLIError::Case::timeout).errorDescription();
    const QString out = QString::fromUtf8(run.stdoutBytes).trimmed();
    // Standard output counts only after a clean exit: "1.2\n" with code 0 shows "1.2", while the
    // same output with code 2 is dropped in favour of an error built from stderr.
    if (run.stopped || run.exitedBySignal || run.exitCode != 0)
      return failed + LocalCLIError(LocalCLIError::Case::nonZeroExit, run.stderrText).errorDescription();
    return out.isEmpty() ? name + QStringLiteral(" launched successfully.") : out;
  });
  const QString message = co_await launch;
  if (!self) co_return;
  self->testing_ = false;
  self->testMessage_ = message;
  Q_EMIT self->testingChanged();
}

QCoro::Task<void> SystemLocalCLIService::runStreaming(LocalCLIRun run,
                                                      std::function<void(const QString&)> piece) {
  // Checked first, so a run cancelled before it starts reports Cancelled even when no tool is
  // available.
  if (run.stop.stop_requested()) throw Cancelled();
  const LocalCLIProvider provider = selectedProvider();
  const auto chosen = status(provider.id);
  if (!chosen || chosen->selectedPath.isEmpty())
    throw LocalCLIError(LocalCLIError::Case::unavailable, provider.name);
  // Found once, since removed (or no longer executable): the same word as a tool never found.
  if (const QFileInfo tool(chosen->selectedPath); !tool.isFile() || !tool.isExecutable())
    throw LocalCLIError(LocalCLIError::Case::unavailable, provider.name);

  // The tool never works in the user's folders unless a caller gave one: a fresh scratch folder
  // only this user can enter, removed after the run.
  std::unique_ptr<QTemporaryDir> scratch;
  // The folder's owner sits in the frame and is declared before the runner, so the folder is
  // removed only after the runner has been destroyed.
  if (run.workingDirectory.isEmpty()) {
    scratch = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mivo-agent-XXXXXX"));
    if (!scratch->isValid()) throw std::runtime_error("Could not create a scratch folder for the CLI.");
    QFile::setPermissions(scratch->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    run.workingDirectory = scratch->path();
  }
  LocalCLIStreamRequest request;
  request.executable = chosen->selectedPath;
  request.arguments =
      localcli::commandArguments(provider.id, run.workingDirectory, QString(),
                                 run.readOnly ? localcli::Access::readOnly : localcli::Access::fullAccess);
  request.environment = processEnvironment(provider.id);
  request.workingDirectory = run.workingDirectory;
  // The prompt travels as the request's input, not among the arguments built above.
  request.input = run.prompt.toUtf8();
  request.timeLimit = std::chrono::seconds(run.timeoutSeconds);
  request.limits = options_.limits;

  request.lineText = &localcli::agentLineText;

  // Declaration order matters: the counter outlives the release that reads it, and the release is
  // destroyed after the runner.
  qint64 handedOn = 0;
  const LargeRunRelease release(handedOn);
  LocalCLIStreamRunner runner;
  // One piece per delivery: a frame's lines together.
  connect(&runner, &LocalCLIStreamRunner::lines, &runner, [piece, &handedOn](const QStringList& texts) {
    // Joined without a separator: "ab" and "c" reach the consumer as the single piece "abc" and
    // add 3 to the count.
    const QString joined = texts.join(QString());
    handedOn += joined.size();
    piece(joined);
  });
  StreamRunWait wait(runner);
  runner.start(std::move(request));
  // After the suspension the service may be gone, so the code below goes through this pointer and
  // not through this.
  QPointer<SystemLocalCLIService> self(this);
  // A raw pointer into this frame: it has to leave the list before the frame ends, either below or
  // in endAll().
  runs_.push_back(&wait);
  // Ends before the runner: a stop ends the tool's group, and the run reports once it has ended.
  const std::stop_callback cancelling(run.stop, [&runner] { runner.cancel(); });
  // A stop requested between the check at the top and the callback's construction is not lost,
  // since std::stop_callback then calls cancel() at once.
  const std::optional<LocalCLIStreamOutcome> outcome = co_await wait.outcome();
  if (self) std::erase(self->runs_, &wait);
  // No outcome: the service stopped the run as the application quits or the service goes.
  if (!outcome || run.stop.stop_requested()) throw Cancelled();
  // Pieces may already have been handed on when this throws, so a consumer can hold part of an
  // answer that ends in an error.
  if (auto error = outcome->error()) std::rethrow_exception(error);
}

}  // namespace mivo
