#include "LocalAI/LocalCLITools.hpp"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace mivo::localcli {
namespace {

QString trimmed(const QString& text) { return text.trimmed(); }

// An absolute directory that exists and that other users cannot write to.
bool isSafeDirectory(const QString& path) {
  if (!QDir::isAbsolutePath(path)) return false;
  struct stat info{};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  return (info.st_mode & S_IWOTH) == 0;
}

QStringList versionBinDirectories(const QString& directory, const QString& suffix) {
  QStringList out;
  const QDir dir(directory);
  for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted)) {
    const QString path = dir.filePath(entry) + QLatin1Char('/') + suffix;
    if (QFileInfo(path).isDir()) out << path;
  }
  return out;
}

bool isExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

const QStringList kCommonVariables = {"HOME", "USER",   "LOGNAME",  "TMPDIR", "SHELL",
                                      "LANG", "LC_ALL", "LC_CTYPE", "TERM",   "NO_COLOR"};

QStringList toolVariables(const QString& id) {
  static const QMap<QString, QStringList> table = {
      {"codex", {"OPENAI_API_KEY", "CODEX_API_KEY", "OPENAI_BASE_URL", "CODEX_HOME"}},
      {"claude", {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_BASE_URL", "CLAUDE_CONFIG_DIR"}},
      {"opencode",
       {"OPENAI_API_KEY", "OPENAI_BASE_URL", "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "OPENCODE_CONFIG_DIR"}},
      {"gemini",
       {"GEMINI_API_KEY", "GOOGLE_API_KEY", "GOOGLE_GENAI_USE_VERTEXAI", "GOOGLE_CLOUD_PROJECT",
        "GOOGLE_CLOUD_LOCATION", "GOOGLE_APPLICATION_CREDENTIALS"}},
      {"cursor-agent", {"CURSOR_API_KEY"}},
      {"copilot", {"GH_TOKEN", "GITHUB_TOKEN", "GH_HOST"}},
      {"qwen", {"DASHSCOPE_API_KEY", "OPENAI_API_KEY", "OPENAI_BASE_URL", "QWEN_CODE_HOME"}},
      {"aider",
       {"OPENAI_API_KEY", "OPENAI_API_BASE", "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "AZURE_API_KEY",
        "AZURE_API_BASE"}},
  };
  return table.value(id);
}

}  // namespace

const std::vector<Tool>& tools() {
  static const std::vector<Tool> table{
      {"codex",
       "Codex CLI",
       "OpenAI official CLI",
       "codex",
       {},
       "CODEX_BIN",
       "https://github.com/openai/codex"},
      {"claude",
       "Claude Code",
       "Anthropic official CLI",
       "claude",
       {"openclaude"},
       "CLAUDE_BIN",
       "https://docs.anthropic.com/en/docs/claude-code"},
      {"opencode",
       "OpenCode",
       "Open-source agent CLI",
       "opencode-cli",
       {"opencode"},
       "OPENCODE_BIN",
       "https://opencode.ai"},
      {"gemini",
       "Gemini CLI",
       "Google official CLI",
       "gemini",
       {},
       "GEMINI_BIN",
       "https://github.com/google-gemini/gemini-cli"},
      {"cursor-agent",
       "Cursor Agent",
       "Cursor command line",
       "cursor-agent",
       {},
       "CURSOR_AGENT_BIN",
       "https://cursor.com/cli"},
      {"copilot",
       "GitHub Copilot CLI",
       "GitHub coding CLI",
       "copilot",
       {},
       "COPILOT_BIN",
       "https://github.com/github/copilot-cli"},
      {"qwen", "Qwen Code", "Qwen coding CLI", "qwen", {}, "QWEN_BIN", "https://github.com/QwenLM/qwen-code"},
      {"aider", "Aider", "Terminal coding assistant", "aider", {}, "AIDER_BIN", "https://aider.chat"},
  };
  return table;
}

const Tool* tool(const QString& id) {
  for (const Tool& t : tools())
    if (t.id == id) return &t;
  return nullptr;
}

QString resolveHome(const QString& text, const QString& home) {
  if (text == QLatin1String("~")) return home;
  if (text.startsWith(QLatin1String("~/"))) return home + text.mid(1);
  return text;
}

QStringList searchDirectories(const QString& extraEntries, const QString& pathVariable, const QString& home) {
  QStringList candidates;
  for (const QString& line : extraEntries.split(QLatin1Char('\n')))
    for (const QString& piece : line.split(QLatin1Char(':'))) candidates << resolveHome(trimmed(piece), home);
  candidates << pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  candidates << QStringList{"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"};
  for (const char* sub : {"/.local/bin", "/.npm-global/bin", "/.cargo/bin", "/.bun/bin", "/.deno/bin",
                          "/.yarn/bin", "/.volta/bin", "/.asdf/shims", "/.mise/shims"})
    candidates << home + QLatin1String(sub);
  candidates << versionBinDirectories(home + QStringLiteral("/.nvm/versions/node"), QStringLiteral("bin"));
  candidates << versionBinDirectories(home + QStringLiteral("/.fnm/node-versions"),
                                      QStringLiteral("installation/bin"));
  QStringList out;
  QSet<QString> seen;
  for (const QString& path : candidates) {
    if (path.isEmpty() || seen.contains(path)) continue;
    seen.insert(path);
    if (isSafeDirectory(path)) out << path;
  }
  return out;
}

std::optional<QString> resolveCustomPath(const std::optional<QString>& path, const QString& home) {
  if (!path) return std::nullopt;
  QString resolved = resolveHome(trimmed(*path), home);
  if (!resolved.startsWith(QLatin1Char('/')) || !isExecutableFile(resolved)) return std::nullopt;
  return resolved;
}

std::optional<QString> findExecutable(const QString& name, const QStringList& directories) {
  for (const QString& directory : directories) {
    QString path = directory + QLatin1Char('/') + name;
    if (isExecutableFile(path)) return path;
  }
  return std::nullopt;
}

std::optional<QString> probeVersion(const QString& path, const QStringList& arguments,
                                    const QStringList& directories,
                                    const std::shared_ptr<const ToolRunStop>& stop) {
  ToolRunRequest request;
  request.executable = path;
  request.arguments = arguments;
  request.environment = QMap<QString, QString>{{QStringLiteral("PATH"), directories.join(QLatin1Char(':'))}};
  request.timeout = std::chrono::seconds(3);
  request.stop = stop;
  ToolRunResult run;
  try {
    run = runTool(request);
  } catch (const std::runtime_error&) {  // it could not start, or the quit came first
    return std::nullopt;
  }
  if (run.timedOut || run.stopped || run.exitedBySignal || run.exitCode != 0) return std::nullopt;
  const QString output = QString::fromUtf8(run.stdoutBytes).trimmed();
  return output.split(QRegularExpression(QStringLiteral("[\r\n]"))).front();
}

ToolStatus detectStatus(const Tool& tool, const std::optional<QString>& customPath,
                        const QStringList& directories, const QString& home,
                        const std::shared_ptr<const ToolRunStop>& stop) {
  ToolStatus status;
  status.id = tool.id;
  status.configuredPath = resolveCustomPath(customPath, home);
  for (const QString& name : QStringList{tool.primaryBin} + tool.fallbackBins) {
    status.pathResolvedPath = findExecutable(name, directories);
    if (status.pathResolvedPath) break;
  }
  if (status.configuredPath) {
    status.selectedPath = status.configuredPath;
  } else {
    status.selectedPath = status.pathResolvedPath;
    if (customPath && !trimmed(*customPath).isEmpty())
      status.message = QStringLiteral("Custom path is not executable.");
  }
  if (status.selectedPath) {
    status.version = probeVersion(*status.selectedPath, tool.versionArguments, directories, stop);
    if (!status.version) status.message = QStringLiteral("Found but version probe failed.");
  }
  status.available = status.selectedPath.has_value();
  return status;
}

const QStringList& desktopActionsDeniedTools() {
  static const QStringList denied{"Bash(rm:*)",       "Bash(rmdir:*)",  "Bash(mv:*)",    "Bash(dd:*)",
                                  "Bash(shutdown:*)", "Bash(reboot:*)", "Bash(pmset:*)", "Bash(diskutil:*)",
                                  "Bash(killall:*)",  "Bash(sudo:*)",   "Edit",          "NotebookEdit"};
  return denied;
}

QStringList commandArguments(const QString& toolID, const QString& workingDirectory, const QString& model,
                             Access access) {
  const bool readOnly = access == Access::readOnly;
  const QString name = model.trimmed();
  const bool useModel = !name.isEmpty() && name != QLatin1String("default");
  const QStringList modelArguments =
      useModel ? QStringList{toolID == QLatin1String("opencode") ? QStringLiteral("-m")
                                                                 : QStringLiteral("--model"),
                             name}
               : QStringList{};
  QStringList a;
  if (toolID == QLatin1String("codex")) {
    a << "exec"
      << "--json"
      << "--skip-git-repo-check";
    if (readOnly) {
      a << "--ephemeral"
        << "--ignore-user-config"
        << "--ignore-rules"
        << "--sandbox"
        << "read-only"
        << "-c"
        << "sandbox_workspace_write.network_access=false";
    } else {
      a << "--sandbox"
        << "workspace-write"
        << "-c"
        << "sandbox_workspace_write.network_access=true"
        << "-c"
        << "default_permissions=\":workspace\"";
    }
    if (!workingDirectory.isEmpty()) a << "-C" << workingDirectory;
    return a + modelArguments;
  }
  if (toolID == QLatin1String("claude")) {
    a << "-p"
      << "--input-format"
      << "text"
      << "--output-format"
      << "stream-json"
      << "--verbose";
    switch (access) {
      case Access::fullAccess:
        a << "--permission-mode"
          << "bypassPermissions";
        break;
      case Access::readOnly:
        a << "--no-session-persistence"
          << "--disallowedTools"
          << "Bash"
          << "Edit"
          << "Write"
          << "NotebookEdit"
          << "Read"
          << "Glob"
          << "Grep"
          << "Task"
          << "WebFetch"
          << "WebSearch";
        break;
      case Access::desktopActions:
        a << "--no-session-persistence"
          << "--permission-mode"
          << "default"
          << "--allowedTools"
          << "Bash(open:*)"
          << "Bash(screencapture:*)"
          << "Read"
          << "WebFetch"
          << "WebSearch"
          << "Write(~/Desktop/**)"
          << "Write(~/Downloads/**)"
          << "--disallowedTools" << desktopActionsDeniedTools();
        break;
    }
    return a + modelArguments;
  }
  if (toolID == QLatin1String("opencode")) return QStringList{"run", "--format", "json"} + modelArguments;
  if (toolID == QLatin1String("gemini") || toolID == QLatin1String("qwen")) {
    if (toolID == QLatin1String("gemini"))
      a << "--output-format"
        << "stream-json";
    if (readOnly) {
      a << "--approval-mode"
        << "plan";
    } else {
      a << "--yolo";
    }
    return a + modelArguments;
  }
  if (toolID == QLatin1String("cursor-agent")) {
    a << "--print"
      << "--output-format"
      << "stream-json"
      << "--stream-partial-output";
    if (!readOnly)
      a << "--force"
        << "--trust";
    if (!workingDirectory.isEmpty()) a << "--workspace" << workingDirectory;
    return a + modelArguments;
  }
  if (toolID == QLatin1String("copilot")) {
    if (!readOnly) a << "--allow-all-tools";
    a << "--output-format"
      << "json";
    return a + modelArguments;
  }
  if (toolID == QLatin1String("aider")) {
    if (!readOnly) a << "--yes-always";
    a << "--no-pretty"
      << "--no-git"
      << "--no-auto-commits"
      << "--no-suggest-shell-commands"
      << "--no-show-model-warnings";
    return a + modelArguments + QStringList{"--message-file", "/dev/stdin"};
  }
  return {};
}

QMap<QString, QString> processEnvironment(const QString& toolID, const QMap<QString, QString>& environment,
                                          const QStringList& directories) {
  const QStringList allowed = kCommonVariables + toolVariables(toolID);
  QMap<QString, QString> out;
  for (auto it = environment.cbegin(); it != environment.cend(); ++it)
    if (allowed.contains(it.key())) out.insert(it.key(), it.value());
  out.insert(QStringLiteral("PATH"), directories.join(QLatin1Char(':')));
  out.insert(QStringLiteral("TERM"), QStringLiteral("dumb"));
  out.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
  if (toolID == QLatin1String("gemini"))
    out.insert(QStringLiteral("GEMINI_CLI_TRUST_WORKSPACE"), QStringLiteral("true"));
  if (toolID == QLatin1String("codex") && out.value(QStringLiteral("OPENAI_BASE_URL")).trimmed().isEmpty()) {
    out.remove(QStringLiteral("OPENAI_API_KEY"));
    out.remove(QStringLiteral("CODEX_API_KEY"));
  }
  if (toolID == QLatin1String("claude") &&
      out.value(QStringLiteral("ANTHROPIC_BASE_URL")).trimmed().isEmpty()) {
    out.remove(QStringLiteral("ANTHROPIC_API_KEY"));
    out.remove(QStringLiteral("ANTHROPIC_AUTH_TOKEN"));
  }
  return out;
}

}  // namespace mivo::localcli
