/*
 * Decides by fixed word lists and string checks what spoken text may become: a note, a refusal, a
 * web address, a platform key or an application name. The functions share no changing state and do
 * not call one another. Most answer with an empty optional when the text does not qualify, but for
 * the refusal check an empty answer means the request may go ahead.
 */
#include "Voice/VoiceCommandRules.hpp"

#include <QStringList>

namespace mivo::voicerules {

namespace {

const QStringList& noteTriggers() {
  // Order matters, as the first match wins: a longer trigger must stand before its own beginning.
  // "Remind me to call home" gives "call home"; with "remind me" first it would give "to call
  // home".
  static const QStringList triggers{"note that",     "note down",    "take a note",    "write this down",
                                    "write down",    "remind me to", "remind me that", "remind me",
                                    "remember that", "remember to",  "remember",       "log that",
                                    "log this",      "note"};
  return triggers;
}

const QStringList& systemControlPhrases() {
  // A space at an end of a phrase asks for a word boundary there: " restart " does not match
  // "restarted", while " password" also matches "passwords". Phrases without such spaces match
  // anywhere in the text. Entries must be in lower case, because the text is lowered before the
  // search.
  static const QStringList phrases{
      "lock the screen", "lock my screen",  "lock screen",        "lock the mac", "lock my mac", " sleep ",
      "shut down",       " shutdown ",      "power off",          " restart ",    " reboot ",    "log out",
      " logout ",        "log off",         "sign out",           " password",    "keychain",    "touch id",
      "face id",         "system settings", "system preferences", "screen time",  "firewall",    "filevault",
      "gatekeeper",      " erase ",         "factory reset"};
  return phrases;
}

const QStringList& destructivePhrases() {
  // Follows the same spacing rule. " delete" has no closing space and so also catches "delete,"
  // and "deletes", which " delete " would miss.
  static const QStringList phrases{" delete ",        " deleting ",  " delete",     "remove the",
                                   "remove all",      " uninstall ", " trash ",     "move to trash",
                                   "empty the trash", "empty trash", " rm ",        "rm -rf",
                                   " wipe ",          " format ",    " overwrite ", " purge ",
                                   "get rid of",      "clear out",   "clean up my", "clean out"};
  return phrases;
}

bool isNoteEdge(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char(':') ||
         c == QLatin1Char(';') || c == QChar(0x2014) || c == QLatin1Char('-');
}

}  // namespace

std::optional<QString> noteText(const std::optional<QString>& transcript) {
  if (!transcript) return std::nullopt;
  const QString trimmed = transcript->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // The lowered copy serves the comparison; the note is cut from the trimmed original and keeps
  // its capitals. "Note that: Buy milk." leaves ": Buy milk." after the trigger and "Buy milk"
  // once both ends are stripped.
  const QString lower = trimmed.toLower();
  for (const QString& trigger : noteTriggers()) {
    if (!lower.startsWith(trigger)) continue;
    QString rest = trimmed.mid(trigger.size());
    qsizetype begin = 0;
    qsizetype end = rest.size();
    while (begin < end && isNoteEdge(rest.at(begin))) ++begin;
    while (end > begin && isNoteEdge(rest.at(end - 1))) --end;
    rest = rest.mid(begin, end - begin);
    // A bare trigger ends the search: "remember that" gives no note, where going on to "remember"
    // would give the note "that".
    if (rest.isEmpty()) return std::nullopt;
    return rest;
  }
  return std::nullopt;
}

std::optional<QString> refusalForTask(const QString& text) {
  // The added spaces let phrases with boundary spaces match at the very start or end: "restart"
  // becomes " restart " and is found.
  const QString padded = QStringLiteral(" ") + text.toLower() + QStringLiteral(" ");
  // System phrases are tried first, so "delete my password" gets the system settings answer and
  // not the one about deleting.
  for (const QString& phrase : systemControlPhrases())
    if (padded.contains(phrase))
      return QStringLiteral(
          "Mivo doesn't control system settings or session actions like that — do it from the computer "
          "itself.");
  for (const QString& phrase : destructivePhrases())
    if (padded.contains(phrase))
      return QStringLiteral(
          "Mivo won't delete or move things on your computer. Ask it to find or open something instead.");
  return std::nullopt;
}

std::optional<QUrl> normalizedWebURL(const QString& text) {
  QString candidate = text.trimmed();
  if (!candidate.contains(QStringLiteral("://"))) candidate.prepend(QStringLiteral("https://"));
  // Strict parsing rejects an address with a space in it instead of repairing it, so loosely
  // spoken words do not turn into a link.
  QUrl url(candidate, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return std::nullopt;
  const QString host = url.host(QUrl::FullyEncoded);
  if (host.isEmpty() || !host.contains(QLatin1Char('.'))) return std::nullopt;
  return url;
}

std::optional<QString> collectionPlatform(const std::optional<QString>& spoken) {
  if (!spoken) return std::nullopt;
  // Apart from case the whole text must match: "reddit posts" gives none.
  const QString name = spoken->toLower();
  if (name == u"instagram" || name == u"insta") return QStringLiteral("instagram");
  if (name == u"reddit") return QStringLiteral("reddit");
  if (name == u"x" || name == u"twitter") return QStringLiteral("x");
  return std::nullopt;
}

QString collectionPlatformDisplayName(const QString& key) {
  if (key == u"instagram") return QStringLiteral("Instagram");
  if (key == u"reddit") return QStringLiteral("Reddit");
  if (key == u"x") return QStringLiteral("X");
  // An unknown key is shown as it is, so a message still has something to name.
  return key;
}

QString hostForMessage(const QUrl& url) {
  QString host = url.host(QUrl::FullyEncoded);
  if (host.isEmpty()) return QStringLiteral("the link");
  if (host.startsWith(QStringLiteral("www."))) host.remove(0, 4);
  return host;
}

bool isPlainAppName(const QString& name) {
  // The checks run on a trimmed copy, but the caller's string is left as it was. A leading "-"
  // could be read as an option, "." or "~" as the start of a path.
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('-')) || trimmed.startsWith(QLatin1Char('.')) ||
      trimmed.startsWith(QLatin1Char('~')))
    return false;
  // A slash or backslash anywhere makes it a path, and a control character such as a line break
  // has no place in a name. Inner spaces, dots and hyphens are accepted.
  for (QChar c : trimmed)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) return false;
  return true;
}

}  // namespace mivo::voicerules
