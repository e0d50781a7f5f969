// The external media tools (yt-dlp, ffmpeg, whisper) and where each is found. SelfHostToolSearch
// decides on every call which executable to use: the user's custom path, the updated copy in
// the application's tools folder, the copy installed with the application, then the
// executable's name over the search directories (names before directories). Candidates other
// than the application's own are started once with their probe arguments to see that they run;
// the answer is remembered per path, modification time and size. A custom path that is set but
// not used (or used only because nothing else was found) is reported with the reason, so the
// settings can say so. The search itself never throws. Any thread: the probe cache is guarded by one mutex,
// never held while a probe runs. A search handed to another thread goes as `resolver`, which holds what the
// search reads, so it stays sound when the pool starts or ends it after this object is gone.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "Platform/ToolProcessRunner.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

class UserDefaults;

enum class SelfHostTool { ytdlp, ffmpeg, whisper };
enum class SelfHostToolSource { override, updated, bundled, path };

// "yt-dlp", "ffmpeg", "whisper": the tool's name in messages and logs.
QString toolName(SelfHostTool tool);
// The words shown to the user: "custom path", "updated copy", "bundled", "installed on this computer".
QString toolSourceText(SelfHostToolSource source);
QStringList toolExecutableNames(SelfHostTool tool);
QStringList toolProbeArguments(SelfHostTool tool);
// The setting holding the tool's custom path ("selfHost.ytdlpPath", ...).
QString toolOverrideKey(SelfHostTool tool);
inline constexpr SelfHostTool kAllSelfHostTools[] = {SelfHostTool::ytdlp, SelfHostTool::ffmpeg,
                                                     SelfHostTool::whisper};

struct SelfHostToolLocation {
  SelfHostTool tool = SelfHostTool::ytdlp;
  QString path;  // absolute path of the executable
  SelfHostToolSource source = SelfHostToolSource::path;
  bool operator==(const SelfHostToolLocation&) const = default;
};

// Why a custom path set in the settings was not taken.
enum class SelfHostOverrideProblem { notAbsolute, missing, notExecutable, cannotRun };

// A custom path that was set (not empty) but not used, or used only because no other candidate
// was found although it failed its probe.
struct SelfHostOverrideRefusal {
  QString path;  // as set, trimmed, with a leading tilde expanded
  SelfHostOverrideProblem problem = SelfHostOverrideProblem::missing;
  bool operator==(const SelfHostOverrideRefusal&) const = default;
};

// What one search found: the executable to use, and what became of the custom path.
struct SelfHostToolChoice {
  std::optional<SelfHostToolLocation> location;
  std::optional<SelfHostOverrideRefusal> refusedOverride;
  bool operator==(const SelfHostToolChoice&) const = default;
};

// What a caller reports about a tool: not found, timed out, or failed with its own message.
class SelfHostToolError : public std::runtime_error {
 public:
  enum class Kind { notFound, timedOut, failed };
  static SelfHostToolError notFound(SelfHostTool tool);
  static SelfHostToolError timedOut(SelfHostTool tool);
  static SelfHostToolError failed(SelfHostTool tool, const QString& message);
  Kind kind() const { return kind_; }
  SelfHostTool tool() const { return tool_; }
  QString message() const { return QString::fromStdString(what()); }

 private:
  SelfHostToolError(Kind kind, SelfHostTool tool, const QString& text);
  Kind kind_;
  SelfHostTool tool_;
};

// The folders the search reads; defaults() gives the application's own.
struct SelfHostToolFolders {
  QString home;
  std::optional<QString> pathVariable;  // the application's PATH, none when unset
  QString updatedTools;                 // <application data>/tools, written by the yt-dlp update
  QString bundledTools;                 // <application>/../libexec/mivo
  static SelfHostToolFolders defaults();
};

class SelfHostToolSearch {
 public:
  // Starts `path` with `arguments` and answers whether it can run; replaceable in tests.
  using Probe = std::function<bool(const QString& path, const QStringList& arguments)>;

  // `defaults` must outlive every resolver handed out (the pool that runs them waits for them
  // before the defaults go).
  SelfHostToolSearch(UserDefaults& defaults, SelfHostToolFolders folders, Probe probe = {});
  // Ends the real probes under way; a resolver still running then answers without them.
  ~SelfHostToolSearch();
  SelfHostToolSearch(const SelfHostToolSearch&) = delete;
  SelfHostToolSearch& operator=(const SelfHostToolSearch&) = delete;

  // The executable to use, or none. May start each candidate not probed before (up to 10 s each).
  std::optional<SelfHostToolLocation> resolve(SelfHostTool tool) const;
  // `resolve(tool)` as a call of its own, for a pool thread.
  std::function<std::optional<SelfHostToolLocation>()> resolver(SelfHostTool tool) const;
  // The same search, telling also whether a custom path set for the tool was refused and why.
  SelfHostToolChoice choose(SelfHostTool tool) const;
  // `choose(tool)` as a call of its own, for a pool thread.
  std::function<SelfHostToolChoice()> chooser(SelfHostTool tool) const;
  // The directories searched for installed tools, in order, each once: /usr/local/bin,
  // ~/.local/bin, the absolute entries of PATH, /usr/bin, /bin. Also the PATH of tool runs.
  QStringList searchDirectories() const;
  const SelfHostToolFolders& folders() const;
  // The updated copy of yt-dlp.
  QString updatedToolPath(SelfHostTool tool) const;

  // Ends the real probes that run and refuses new ones (the quit). Any thread.
  void stopProbes() const;
  // The stop `stopProbes` requests, for other runs of the tools found here (their versions, an
  // update's check) that must end with the quit too.
  std::shared_ptr<const ToolRunStop> runStop() const;

  // The real probe: runs the program (10 s, SIGTERM at the limit, which still counts as runnable);
  // true on any exit status, false when it cannot start or dies of a signal. A probe ended by
  // `stop` answers false.
  static bool probeRuns(const QString& path, const QStringList& arguments,
                        std::shared_ptr<const ToolRunStop> stop = nullptr);

 private:
  class State;
  std::shared_ptr<State> state_;
};

}  // namespace mivo
