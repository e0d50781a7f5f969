// Every run of the downloader: the fixed options, the saved cookie file and ffmpeg's folder when
// they exist, a search path that finds the tools (ffmpeg's folder first), an 8 MiB cap on its
// output, and for the probe and the download one repeat with a browser's cookies when the first
// run failed like a login problem. Every run goes through an egress proxy of its own, so that each
// connection the downloader makes (redirects and names it resolves included) reaches a public
// address only, by the one address rule of the application and the server. Nothing is cached: the
// cookie file, the tools and the browser choice are looked up on every call. Any thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "Ingest/IngestTools.hpp"
#include "mivo_base/egress_proxy.hpp"

namespace mivo {

class YtdlpRuns {
 public:
  struct Dependencies {
    const IngestTools& tools;
    QString cookieFilePath;
    // The "--cookies-from-browser" value of the chosen browser; none without one.
    std::function<std::optional<QString>()> browserArgument;
    // Which addresses the downloader may reach: public ones unless a test widens it.
    mivo_base::egress::EgressProxy::Allow addressAllowed = {};
  };
  explicit YtdlpRuns(Dependencies deps) : deps_(std::move(deps)) {}

  QCoro::Task<QStringList> baseArguments() const;
  QStringList browserCookieArguments() const;
  // Throws SelfHostToolError notFound without the downloader, and ToolLaunchError when it cannot
  // start. The run's connections go through an egress proxy that lives as long as the run.
  QCoro::Task<ToolRunResult> run(QStringList arguments, double timeoutSeconds) const;
  QCoro::Task<ToolRunResult> runWithCookieFallback(QStringList arguments, double timeoutSeconds) const;

  static bool looksLikeLoginFailure(const QString& text);
  static constexpr qint64 kMaxStdoutBytes = qint64{8} * 1024 * 1024;

 private:
  Dependencies deps_;
};

}  // namespace mivo
