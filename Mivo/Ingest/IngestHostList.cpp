/*
 * Matches links against a list of hosts, names the platform behind an extractor key and turns the
 * downloader's error text into a sentence for the user. classifyToolFailure lower-cases the text,
 * tries the cookie words, then a table of phrases in order, and quotes a scrubbed, shortened error
 * line after the sentence it picks. isPermanentFailureMessage later reads that finished sentence,
 * so the wording of the messages and its phrase list must change together.
 */
#include "Ingest/IngestHostList.hpp"
#include "Data/UserCharacters.hpp"

#include <QRegularExpression>

#include "Data/TrimBlanks.hpp"
#include "Data/UserCharacters.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo::ingesthosts {

namespace {

struct FailureRow {
  QStringList patterns;
  QString message;  // empty: computed (rows 3 and 4)
};

QStringList linesOf(const QString& text) {
  // CR LF stands first so that it counts as one break; otherwise each Windows line end would add
  // an empty line.
  static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
  return text.split(breaks);
}

// The trimmed last line (from the bottom) that `matches`; empty when none.
template <typename Match>
QString lastLine(const QString& failure, Match matches) {
  const QStringList lines = linesOf(failure);
  // Searched from the bottom, so that of several error lines the last one is quoted.
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    if (matches(*it)) return trimBlanksAndTabs(*it);
  }
  return {};
}

// Matches by plain substring with case respected: callers pass text already lower-cased, and the
// patterns must be lower-case too.
bool containsAny(const QString& lower, const QStringList& patterns) {
  for (const QString& p : patterns) {
    if (lower.contains(p)) return true;
  }
  return false;
}

}  // namespace

const QStringList& defaultIngestHosts() {
  static const QStringList hosts{
      QStringLiteral("instagram.com"), QStringLiteral("tiktok.com"),  QStringLiteral("x.com"),
      QStringLiteral("twitter.com"),   QStringLiteral("reddit.com"),  QStringLiteral("redd.it"),
      QStringLiteral("youtube.com"),   QStringLiteral("youtu.be"),    QStringLiteral("facebook.com"),
      QStringLiteral("fb.watch"),      QStringLiteral("threads.net"), QStringLiteral("threads.com"),
      QStringLiteral("pinterest.com"), QStringLiteral("pin.it"),      QStringLiteral("vimeo.com")};
  return hosts;
}

QStringList ingestHosts(const UserDefaults& defaults) {
  const auto stored = defaults.string(QString::fromLatin1(kIngestHostsKey));
  if (!stored) return defaultIngestHosts();
  static const QRegularExpression separators(QStringLiteral("[,\n ]"));
  QStringList hosts;
  for (const QString& piece : stored->split(separators)) {
    const QString host = trimBlanksAndTabs(piece).toLower();
    if (!host.isEmpty()) hosts.append(host);
  }
  return hosts.isEmpty() ? defaultIngestHosts() : hosts;
}

// Needs lower-case entries, as ingestHosts returns them, because only the link's host is folded
// here.
bool handlesHost(const QStringList& hosts, const QUrl& url) {
  const QString host = url.host().toLower();
  if (host.isEmpty()) return false;
  for (const QString& entry : hosts) {
    // The added dot keeps the match on a label boundary: "m.tiktok.com" matches "tiktok.com",
    // "nottiktok.com" does not.
    if (host == entry || host.endsWith(u'.' + entry)) return true;
  }
  return false;
}

std::optional<std::pair<QString, QString>> platformForExtractorKey(const std::optional<QString>& key) {
  if (!key || key->isEmpty()) return std::nullopt;
  static const std::pair<const char*, const char*> rows[] = {
      {"instagram", "Instagram"}, {"tiktok", "TikTok"},       {"twitter", "X"},
      {"youtube", "YouTube"},     {"reddit", "Reddit"},       {"facebook", "Facebook"},
      {"threads", "Threads"},     {"pinterest", "Pinterest"}, {"vimeo", "Vimeo"}};
  const QString lower = key->toLower();
  // The prefix doubles as the platform identifier, and longer keys match too: "TwitterBroadcast"
  // gives "twitter" with the label "X".
  for (const auto& [prefix, label] : rows) {
    if (lower.startsWith(QLatin1String(prefix)))
      return std::pair{QString::fromLatin1(prefix), QString::fromUtf8(label)};
  }
  return std::nullopt;
}

// Both sentences start with "Login required", which isPermanentFailureMessage looks for; without
// it a missing login could be retried.
QString loginRequiredMessage(bool savedLogin) {
  return savedLogin
             ? QStringLiteral(
                   "Login required — the saved login has expired. Sign in again in Settings › "
                   "Self-Hosting › Ingestion.")
             : QStringLiteral(
                   "Login required — sign in to this platform in Settings › Self-Hosting › Ingestion.");
}

QString scrubToolText(const QString& text) {
  static const QRegularExpression address(
      QStringLiteral("\\b([A-Za-z][A-Za-z0-9+.-]*://)([^/\\s?#'\"]*)[^\\s'\"]*"));
  static const QRegularExpression filePath(QStringLiteral("(^|[\\s'\"(=:])(~?/[^\\s'\"]*/[^\\s'\"]*)"));
  QString out = text;
  out.replace(address, QStringLiteral("\\1\\2"));
  // Only what is left after the addresses lost their paths can still be a file path.
  QString result;
  qsizetype last = 0;
  auto it = filePath.globalMatch(out);
  while (it.hasNext()) {
    const auto m = it.next();
    const qsizetype start = m.capturedStart(2);
    if (out.mid(start, 2) == u"//") continue;  // "scheme://host", kept above
    result += out.mid(last, start - last) + QStringLiteral("…");
    last = m.capturedEnd(2);
  }
  result += out.mid(last);
  return result;
}

QString classifyToolFailure(const QString& failure, bool savedLogin) {
  const QString lower = failure.toLower();
  static const QStringList cookieWords{QStringLiteral("could not copy"),
                                       QStringLiteral("safe storage"),
                                       QStringLiteral("keychain"),
                                       QStringLiteral("failed to decrypt"),
                                       QStringLiteral("unable to decrypt"),
                                       QStringLiteral("no such file or directory"),
                                       QStringLiteral("permission denied"),
                                       QStringLiteral("cookie"),
                                       QStringLiteral("cookies")};
  // Tested before the table, so a text that speaks of both cookies and a rate limit gets the login
  // sentence.
  if (containsAny(lower, cookieWords)) {
    const QString detail =
        firstUserCharacters(scrubToolText(lastLine(failure,
                                                   [](const QString& l) {
                                                     return l.toLower().contains(QStringLiteral("cookie")) ||
                                                            l.contains(QStringLiteral("ERROR:"));
                                                   })),
                            120);
    if (savedLogin) {
      return QStringLiteral(
                 "The saved login stopped working — sign in again in Settings › Self-Hosting › Ingestion. ") +
             detail;
    }
    return loginRequiredMessage(false) + u' ' + detail;
  }
  // The first matching row wins, so order matters: "rate-limit reached or login required" is told
  // as a rate limit, not as a missing login. Built anew on each call because two messages depend
  // on `savedLogin`; a static table would keep the first caller's answer.
  const std::vector<FailureRow> rows{
      {{QStringLiteral("unexpected response from webpage request")},
       QStringLiteral(
           "The platform is blocking automated access. This is a yt-dlp problem upstream, not your login — "
           "nothing to fix here. Saved as a link, without media or transcript.")},
      {{QStringLiteral("rate-limit"), QStringLiteral("rate limit"), QStringLiteral("http error 429"),
        QStringLiteral("too many requests")},
       QStringLiteral("Rate limited — the platform is asking Mivo to slow down.")},
      {{QStringLiteral("private"), QStringLiteral("not authorized"), QStringLiteral("you must be logged")},
       savedLogin ? QStringLiteral("This post is private.")
                  : QStringLiteral("This post needs a login — Settings › Self-Hosting › Ingestion.")},
      {{QStringLiteral("login required"), QStringLiteral("sign in to confirm"),
        QStringLiteral("requires authentication")},
       loginRequiredMessage(savedLogin)},
      {{QStringLiteral("geo"), QStringLiteral("not available in your country"),
        QStringLiteral("blocked in your country")},
       QStringLiteral("Blocked in this region.")},
      {{QStringLiteral("no video formats found"), QStringLiteral("no video could be found")},
       QStringLiteral(
           "This post is photos, and the downloader only handles video — saved with its preview image.")},
      {{QStringLiteral("unsupported url"), QStringLiteral("no suitable extractor")},
       QStringLiteral("yt-dlp does not know this link.")},
      {{QStringLiteral("video unavailable"), QStringLiteral("has been removed"),
        QStringLiteral("no longer available"), QStringLiteral("404")},
       QStringLiteral("The post is no longer available.")},
      {{QStringLiteral("file is larger than max-filesize"), QStringLiteral("max-filesize")},
       QStringLiteral("The video is larger than the 500 MB limit.")},
      {{QStringLiteral("ffmpeg"), QStringLiteral("postprocessing")},
       QStringLiteral("The download needs ffmpeg, which is not installed.")}};
  const auto errorLine = [](const QString& l) { return l.contains(QStringLiteral("ERROR:")); };
  for (const FailureRow& row : rows) {
    if (!containsAny(lower, row.patterns)) continue;
    // "ERROR: HTTP Error 404: Not Found" matches "404" and gives "The post is no longer available.
    // (ERROR: HTTP Error 404: Not Found)". Without an "ERROR:" line the sentence stands alone.
    const QString line = scrubToolText(lastLine(failure, errorLine));
    if (line.isEmpty()) return row.message;
    return row.message + QStringLiteral(" (") + firstUserCharacters(line, 120) + u')';
  }
  // No row matched: the last error line itself, or the whole text when there is none, becomes the
  // answer, so an empty failure gives an empty sentence.
  QString line = lastLine(failure, errorLine);
  if (line.isEmpty()) line = failure.trimmed();
  return firstUserCharacters(scrubToolText(line), 160);
}

// Looks for phrases of the sentences built above; an error line quoted in them is searched as
// well. A message without such a phrase counts as worth another attempt.
bool isPermanentFailureMessage(const QString& message) {
  static const QStringList phrases{QStringLiteral("private"),
                                   QStringLiteral("login required"),
                                   QStringLiteral("no longer available"),
                                   QStringLiteral("does not know"),
                                   QStringLiteral("blocked in this region"),
                                   QStringLiteral("larger than"),
                                   QStringLiteral("blocking automated access"),
                                   QStringLiteral("only handles video")};
  return containsAny(message.toLower(), phrases);
}

}  // namespace mivo::ingesthosts
