/*
 * Finds the executable for each media tool and checks that it runs. The search object is a thin
 * front over a shared State, which holds the folders, the probe, its stop and the cache of probe
 * answers; resolvers and choosers capture that State, not the search. State::choose does the work:
 * it lists the candidates in order of preference, then takes the first one that is bundled or
 * passes its probe. The free functions at the top supply the names, probe arguments and setting
 * keys it works from.
 */
#include "Platform/SelfHostTools.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include "Data/AppLog.hpp"
#include "Platform/ToolProcessRunner.hpp"
#include "Platform/UserDefaults.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

QString toolName(SelfHostTool tool) {
  switch (tool) {
    case SelfHostTool::ytdlp:
      return QStringLiteral("yt-dlp");
    case SelfHostTool::ffmpeg:
      return QStringLiteral("ffmpeg");
    case SelfHostTool::whisper:
      return QStringLiteral("whisper");
  }
  return {};
}

QString toolSourceText(SelfHostToolSource source) {
  switch (source) {
    case SelfHostToolSource::override:
      return QStringLiteral("custom path");
    case SelfHostToolSource::updated:
      return QStringLiteral("updated copy");
    case SelfHostToolSource::bundled:
      return QStringLiteral("bundled");
    case SelfHostToolSource::path:
      return QStringLiteral("installed on this computer");
  }
  return {};
}

QStringList toolExecutableNames(SelfHostTool tool) {
  switch (tool) {
    case SelfHostTool::ytdlp:
      return {QStringLiteral("yt-dlp")};
    case SelfHostTool::ffmpeg:
      return {QStringLiteral("ffmpeg")};
    case SelfHostTool::whisper:
      // The order is a preference: choose() looks for the first name in every search directory
      // before it tries the second.
      return {QStringLiteral("whisper-cli"), QStringLiteral("whisper")};
  }
  return {};
}

QStringList toolProbeArguments(SelfHostTool tool) {
  // ffmpeg spells its options with a single dash, so the common --version does not serve it.
  if (tool == SelfHostTool::ffmpeg) return {QStringLiteral("-hide_banner"), QStringLiteral("-version")};
  return {QStringLiteral("--version")};
}

QString toolOverrideKey(SelfHostTool tool) {
  switch (tool) {
    case SelfHostTool::ytdlp:
      return QStringLiteral("selfHost.ytdlpPath");
    case SelfHostTool::ffmpeg:
      return QStringLiteral("selfHost.ffmpegPath");
    case SelfHostTool::whisper:
      return QStringLiteral("selfHost.whisperPath");
  }
  return {};
}

SelfHostToolError::SelfHostToolError(Kind kind, SelfHostTool tool, const QString& text)
    : std::runtime_error(text.toStdString()), kind_(kind), tool_(tool) {}

SelfHostToolError SelfHostToolError::notFound(SelfHostTool tool) {
  return {Kind::notFound, tool, toolName(tool) + QStringLiteral(" was not found on this computer.")};
}

SelfHostToolError SelfHostToolError::timedOut(SelfHostTool tool) {
  return {Kind::timedOut, tool, toolName(tool) + QStringLiteral(" did not finish before the timeout.")};
}

SelfHostToolError SelfHostToolError::failed(SelfHostTool tool, const QString& message) {
  return {Kind::failed, tool, message};
}

SelfHostToolFolders SelfHostToolFolders::defaults() {
  SelfHostToolFolders folders;
  folders.home = QDir::homePath();
  if (qEnvironmentVariableIsSet("PATH")) folders.pathVariable = qEnvironmentVariable("PATH");
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  folders.updatedTools = data.isEmpty() ? folders.home + QStringLiteral("/.local/share/Mivo/tools")
                                        : data + QStringLiteral("/tools");
  // applicationDirPath() needs an application object; without one the folder stays empty and
  // choose() skips the bundled copies. An application in /opt/mivo/bin gives
  // /opt/mivo/libexec/mivo.
  if (QCoreApplication::instance())
    folders.bundledTools =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/mivo"));
  return folders;
}

namespace {

bool isExecutableFile(const QString& path) {
  const QFileInfo info(path);
  // isFile() keeps out directories, which usually carry the execute permission too; a link to an
  // executable file passes.
  return info.isFile() && info.isExecutable();
}

QString expandTilde(const QString& text, const QString& home) {
  if (text == QLatin1String("~")) return home;
  // mid(1) keeps the slash: with the home /home/u, "~/bin/tool" becomes /home/u/bin/tool. A form
  // such as "~other/tool" is returned unchanged, and choose() then refuses it as not absolute.
  if (text.startsWith(QLatin1String("~/"))) return home + text.mid(1);
  return text;
}

// A file replaced at the same path gets a new key through its time or size, and so is probed
// again. A 2048-byte /usr/bin/ffmpeg modified at second 1000.5 gives
// "/usr/bin/ffmpeg|1000.500|2048".
QString probeKey(const QString& path) {
  const QFileInfo info(path);
  const QDateTime modified = info.lastModified();
  const double seconds =
      modified.isValid() ? static_cast<double>(modified.toMSecsSinceEpoch()) / 1000.0 : 0.0;
  return path + QLatin1Char('|') + QString::number(seconds, 'f', 3) + QLatin1Char('|') +
         QString::number(info.exists() ? info.size() : 0);
}

}  // namespace

// What a search reads and remembers, shared by the search and the resolvers it hands out.
class SelfHostToolSearch::State {
 public:
  State(UserDefaults& defaults, SelfHostToolFolders folders, Probe probe)
      : defaults_(defaults), folders_(std::move(folders)), probe_(std::move(probe)) {
    // The default probe captures the stop itself, so a request made through stopProbes() reaches
    // the runs it starts. A probe passed in by the caller is not given the stop.
    if (!probe_)
      probe_ = [stop = std::shared_ptr<const ToolRunStop>(stop_)](const QString& path,
                                                                  const QStringList& arguments) {
        return probeRuns(path, arguments, stop);
      };
  }

  const SelfHostToolFolders& folders() const { return folders_; }
  void stopProbes() const { stop_->request(); }
  std::shared_ptr<const ToolRunStop> stop() const { return stop_; }

  QStringList searchDirectories() const {
    QStringList directories{QStringLiteral("/usr/local/bin"), folders_.home + QStringLiteral("/.local/bin")};
    // Only absolute PATH entries: a relative one would run whatever lies in the working folder.
    if (folders_.pathVariable)
      for (const QString& entry : folders_.pathVariable->split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (entry.startsWith(QLatin1Char('/'))) directories << entry;
    directories << QStringLiteral("/usr/bin") << QStringLiteral("/bin");
    // The first occurrence stays, so PATH can move a system directory forward: "/usr/bin:/opt/x"
    // gives /usr/local/bin, ~/.local/bin, /usr/bin, /opt/x, /bin.
    directories.removeDuplicates();
    return directories;
  }

  // Works in two passes: the first gathers candidates by file checks alone, the second starts them
  // in order and ends at the first that runs, so less preferred ones are not started needlessly.
  SelfHostToolChoice choose(SelfHostTool tool) const {
    SelfHostToolChoice choice;
    std::vector<SelfHostToolLocation> candidates;
    const QStringList names = toolExecutableNames(tool);
    if (auto custom = defaults_.string(toolOverrideKey(tool)); custom && !custom->trimmed().isEmpty()) {
      const QString path = expandTilde(custom->trimmed(), folders_.home);
      const QFileInfo info(path);
      // Tested before the file checks, since QFileInfo would look up a relative path in the
      // working directory.
      if (!path.startsWith(QLatin1Char('/')))
        choice.refusedOverride = {path, SelfHostOverrideProblem::notAbsolute};
      else if (!info.exists())
        choice.refusedOverride = {path, SelfHostOverrideProblem::missing};
      else if (!isExecutableFile(path))
        choice.refusedOverride = {path, SelfHostOverrideProblem::notExecutable};
      else
        candidates.push_back({tool, path, SelfHostToolSource::override});
    }
    // An empty folder must be skipped, because QDir would take it for the working directory.
    if (!folders_.updatedTools.isEmpty())
      for (const QString& name : names) {
        const QString path = QDir(folders_.updatedTools).filePath(name);
        if (isExecutableFile(path)) candidates.push_back({tool, path, SelfHostToolSource::updated});
      }
    if (!folders_.bundledTools.isEmpty())
      for (const QString& name : names) {
        const QString path = QDir(folders_.bundledTools).filePath(name);
        if (isExecutableFile(path)) {
          candidates.push_back({tool, path, SelfHostToolSource::bundled});
          // A bundled candidate is accepted without a probe, so a second one could never be
          // reached.
          break;
        }
      }
    const QStringList directories = searchDirectories();
    // With names outside and directories inside, whisper-cli in /bin comes before whisper in
    // /usr/local/bin.
    for (const QString& name : names)
      for (const QString& directory : directories) {
        const QString path = QDir(directory).filePath(name);
        if (isExecutableFile(path)) candidates.push_back({tool, path, SelfHostToolSource::path});
      }
    for (const SelfHostToolLocation& candidate : candidates) {
      // The test for bundled comes first, so that copy costs no probe. Installed tools come after
      // it in the list and are reached only when there is none.
      if (candidate.source == SelfHostToolSource::bundled || isRunnable(candidate)) {
        choice.location = candidate;
        return choice;
      }
      qCCritical(AppLog::data, "ingestion tool %s at %s cannot run; skipping it",
                 qUtf8Printable(toolName(tool)), qUtf8Printable(candidate.path));
      if (candidate.source == SelfHostToolSource::override)
        choice.refusedOverride = {candidate.path, SelfHostOverrideProblem::cannotRun};
    }
    // Every candidate failed its probe, and the last, least preferred one is returned all the
    // same. If that is the custom path, the choice carries both a location and a cannotRun
    // refusal.
    if (!candidates.empty()) choice.location = candidates.back();
    return choice;
  }

 private:
  // Two threads may miss the cache together and both probe the same file; each then stores its
  // answer under the same key, which does no harm to the map. A false answer is remembered as
  // well, until the file's time or size changes.
  bool isRunnable(const SelfHostToolLocation& location) const {
    const QString key = probeKey(location.path);
    {
      const mivo_base::MutexLock lock(mutex_);
      if (auto it = runnable_.constFind(key); it != runnable_.cend()) return *it;
    }
    const bool runs = probe_(location.path, toolProbeArguments(location.tool));
    const mivo_base::MutexLock lock(mutex_);
    runnable_.insert(key, runs);
    return runs;
  }

  UserDefaults& defaults_;
  const SelfHostToolFolders folders_;
  const std::shared_ptr<ToolRunStop> stop_ = std::make_shared<ToolRunStop>();
  Probe probe_;
  mutable mivo_base::Mutex mutex_;
  mutable QHash<QString, bool> runnable_ GUARDED_BY(mutex_);
};

SelfHostToolSearch::SelfHostToolSearch(UserDefaults& defaults, SelfHostToolFolders folders, Probe probe)
    : state_(std::make_shared<State>(defaults, std::move(folders), std::move(probe))) {}

SelfHostToolSearch::~SelfHostToolSearch() { state_->stopProbes(); }

std::optional<SelfHostToolLocation> SelfHostToolSearch::resolve(SelfHostTool tool) const {
  return state_->choose(tool).location;
}

std::function<std::optional<SelfHostToolLocation>()> SelfHostToolSearch::resolver(SelfHostTool tool) const {
  return [state = std::shared_ptr<const State>(state_), tool] { return state->choose(tool).location; };
}

SelfHostToolChoice SelfHostToolSearch::choose(SelfHostTool tool) const { return state_->choose(tool); }

std::function<SelfHostToolChoice()> SelfHostToolSearch::chooser(SelfHostTool tool) const {
  return [state = std::shared_ptr<const State>(state_), tool] { return state->choose(tool); };
}

QStringList SelfHostToolSearch::searchDirectories() const { return state_->searchDirectories(); }

const SelfHostToolFolders& SelfHostToolSearch::folders() const { return state_->folders(); }

void SelfHostToolSearch::stopProbes() const { state_->stopProbes(); }

std::shared_ptr<const ToolRunStop> SelfHostToolSearch::runStop() const { return state_->stop(); }

QString SelfHostToolSearch::updatedToolPath(SelfHostTool tool) const {
  // Uses the first executable name, so whisper gives whisper-cli. choose() looks in the same
  // folder under the same names, so an executable placed here becomes a candidate.
  return QDir(state_->folders().updatedTools).filePath(toolExecutableNames(tool).front());
}

bool SelfHostToolSearch::probeRuns(const QString& path, const QStringList& arguments,
                                   std::shared_ptr<const ToolRunStop> stop) {
  try {
    const ToolRunResult result =
        runTool({path, arguments, std::nullopt, QString(), std::chrono::seconds(10), 0, std::move(stop)});
    // Tested before the time limit: a stopped run tells nothing about the tool, while one that
    // reached the limit did start.
    if (result.stopped) return false;
    if (result.timedOut) return true;
    return !result.exitedBySignal;
  } catch (const ToolLaunchError&) {
    // Both exceptions become a plain false, so choose() goes on to the next candidate instead of
    // ending the search.
    return false;
  } catch (const ToolRunStopped&) {
    return false;
  }
}

}  // namespace mivo
