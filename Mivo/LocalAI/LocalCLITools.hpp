// The command-line agents the application can run, and the rules for running one: the tool
// table, the directories searched for executables (relative, empty and world-writable entries
// are never searched), custom paths, detection with a version probe, each tool's argument list
// and the environment a tool gets (an allow-list plus its own credentials). Pure functions over
// their arguments and the file system; any thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/ToolProcessRunner.hpp"

namespace mivo::localcli {

struct Tool {
  QString id;
  QString name;
  QString description;
  QString primaryBin;
  QStringList fallbackBins;
  QString envKey;
  QString installURL;
  QStringList versionArguments{QStringLiteral("--version")};
};

// In detection and menu order; the first is the fallback choice.
const std::vector<Tool>& tools();
const Tool* tool(const QString& id);

struct ToolStatus {
  QString id;
  bool available = false;
  std::optional<QString> selectedPath;
  std::optional<QString> configuredPath;
  std::optional<QString> pathResolvedPath;
  std::optional<QString> version;
  std::optional<QString> message;
};

// Who may run and what the run sees of the user's machine.
enum class Access { readOnly, fullAccess, desktopActions };

// The ordered, de-duplicated directories searched for executables: the extra entries (lines of
// ":"-separated paths, "~" expanded), `pathVariable`, the common tool folders under / and
// `home`, and the Node version managers' folders. Only absolute directories that exist and
// that others cannot write to are kept.
QStringList searchDirectories(const QString& extraEntries, const QString& pathVariable, const QString& home);
QString resolveHome(const QString& text, const QString& home);
std::optional<QString> resolveCustomPath(const std::optional<QString>& path, const QString& home);
std::optional<QString> findExecutable(const QString& name, const QStringList& directories);

// Runs `path` with `arguments` (3 s, in a process group of its own that `stop` ends) to read its
// version; none when it fails or was stopped. Blocks.
std::optional<QString> probeVersion(const QString& path, const QStringList& arguments,
                                    const QStringList& directories,
                                    const std::shared_ptr<const ToolRunStop>& stop = nullptr);
ToolStatus detectStatus(const Tool& tool, const std::optional<QString>& customPath,
                        const QStringList& directories, const QString& home,
                        const std::shared_ptr<const ToolRunStop>& stop = nullptr);

// The tools a desktop-actions run of claude is denied ("--disallowedTools"): every run that acts
// on the desktop passes this one list.
const QStringList& desktopActionsDeniedTools();

// The argument list for `tool`; the prompt is never among them (it goes to standard input).
QStringList commandArguments(const QString& toolID, const QString& workingDirectory, const QString& model,
                             Access access);
// The child's whole environment, from the application's `environment`.
QMap<QString, QString> processEnvironment(const QString& toolID, const QMap<QString, QString>& environment,
                                          const QStringList& directories);

}  // namespace mivo::localcli
