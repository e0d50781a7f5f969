/*
 * Builds yt-dlp option lists and starts the tool with its own environment and proxy. run adds
 * neither the fixed options nor any cookies, so a caller has to put baseArguments into the list
 * itself. runWithCookieFallback wraps run and reads the exit code and stderr to decide on a second
 * attempt. The saved cookie file and browser cookies exclude each other: both option builders ask
 * hasSavedLogin and act on opposite answers.
 */
#include "Ingest/YtdlpRuns.hpp"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <memory>
#include <system_error>

#include "Ingest/IngestCookieFile.hpp"

namespace mivo {

QCoro::Task<QStringList> YtdlpRuns::baseArguments() const {
  QStringList arguments{QStringLiteral("--ignore-config"),  QStringLiteral("--no-warnings"),
                        QStringLiteral("--no-progress"),    QStringLiteral("--no-colors"),
                        QStringLiteral("--socket-timeout"), QStringLiteral("20"),
                        QStringLiteral("--retries"),        QStringLiteral("2"),
                        QStringLiteral("--ignore-errors")};
  if (hasSavedLogin(deps_.cookieFilePath)) arguments << QStringLiteral("--cookies") << deps_.cookieFilePath;
  // Without ffmpeg the option is simply left out. It is given the folder, so a tool at
  // /opt/x/ffmpeg is passed as /opt/x.
  if (const auto ffmpeg = co_await deps_.tools.locate(SelfHostTool::ffmpeg)) {
    arguments << QStringLiteral("--ffmpeg-location") << QFileInfo(*ffmpeg).absolutePath();
  }
  co_return arguments;
}

QStringList YtdlpRuns::browserCookieArguments() const {
  if (hasSavedLogin(deps_.cookieFilePath)) return {};
  // Calling an empty std::function throws, so an unset callback counts as no browser chosen.
  const auto browser = deps_.browserArgument ? deps_.browserArgument() : std::nullopt;
  if (!browser || browser->isEmpty()) return {};
  return {QStringLiteral("--cookies-from-browser"), *browser};
}

// Matches substrings without regard to case. Only the text is lowered, so a phrase added here must
// be lower case. "ERROR: Sign in to confirm you are not a bot" matches through "sign in to
// confirm".
bool YtdlpRuns::looksLikeLoginFailure(const QString& text) {
  static const QStringList phrases{
      QStringLiteral("login required"),     QStringLiteral("log in"),
      QStringLiteral("logged in"),          QStringLiteral("private"),
      QStringLiteral("not authorized"),     QStringLiteral("requires authentication"),
      QStringLiteral("sign in to confirm"), QStringLiteral("use --cookies"),
      QStringLiteral("rate-limit reached")};
  const QString lower = text.toLower();
  for (const QString& p : phrases) {
    if (lower.contains(p)) return true;
  }
  return false;
}

QCoro::Task<ToolRunResult> YtdlpRuns::run(QStringList arguments, double timeoutSeconds) const {
  const auto ytdlp = co_await deps_.tools.locate(SelfHostTool::ytdlp);
  if (!ytdlp) throw SelfHostToolError::notFound(SelfHostTool::ytdlp);
  QStringList path = deps_.tools.searchPath();
  if (const auto ffmpeg = co_await deps_.tools.locate(SelfHostTool::ffmpeg))
    path.prepend(QFileInfo(*ffmpeg).absolutePath());
  QMap<QString, QString> environment;
  const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
  for (const QString& key : own.keys()) environment.insert(key, own.value(key));
  // Set after the copy, so that it replaces the inherited PATH.
  environment.insert(QStringLiteral("PATH"), path.join(u':'));
  // A proxy of the environment would take the connections past the check.
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    environment.remove(QString::fromLatin1(name));
  // Declared outside the try so that the coroutine frame keeps the proxy alive until the awaited
  // run below has ended.
  std::unique_ptr<mivo_base::egress::EgressProxy> proxy;
  try {
    proxy = std::make_unique<mivo_base::egress::EgressProxy>(deps_.addressAllowed);
  } catch (const std::system_error& e) {
    // Without its guard the downloader does not start.
    throw ToolLaunchError(*ytdlp, e.code().value());
  }
  // Prepended in reverse: the list then starts with --proxy and its address, ahead of any "--" of
  // the caller.
  arguments.prepend(QString::fromStdString(proxy->url()));
  arguments.prepend(QStringLiteral("--proxy"));
  auto awaited1 = deps_.tools.run(*ytdlp, arguments, environment, QString(), timeoutSeconds, kMaxStdoutBytes);
  co_return co_await std::move(awaited1);
}

QCoro::Task<ToolRunResult> YtdlpRuns::runWithCookieFallback(QStringList arguments,
                                                            double timeoutSeconds) const {
  auto awaited2 = run(arguments, timeoutSeconds);
  ToolRunResult first = co_await std::move(awaited2);
  if (first.exitCode == 0) co_return first;
  if (browserCookieArguments().isEmpty() || !looksLikeLoginFailure(first.stderrText)) co_return first;
  // The browser value is asked for again here, after the first run. Its option goes before the end
  // of the options, where yt-dlp still reads options.
  QStringList retry = arguments;
  qsizetype at = retry.indexOf(QStringLiteral("--"));
  if (at < 0) at = retry.size();
  // With {a, --, link} the index starts at 1 and moves on with each word, giving {a,
  // --cookies-from-browser, firefox, --, link}.
  for (const QString& word : browserCookieArguments()) retry.insert(at++, word);
  auto awaited3 = run(retry, timeoutSeconds);
  ToolRunResult second = co_await std::move(awaited3);
  // When both runs fail, the caller gets the first failure, the one without browser cookies.
  co_return second.exitCode == 0 ? second : first;
}

}  // namespace mivo
