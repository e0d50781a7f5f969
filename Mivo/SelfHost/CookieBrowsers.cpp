/*
 * Answers questions about the cookie browsers from one table, kRows: names, settings values and
 * whether a browser is installed. The choice flows from the stored setting, or else from detection
 * on disk, to the yt-dlp argument and the notice. Nothing found on disk is cached, so a browser
 * installed later shows up on the next call.
 */
#include "SelfHost/CookieBrowsers.hpp"

#include <QDir>
#include <QFileInfo>
#include <initializer_list>
#include <iterator>

#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

struct CookieBrowserRow {
  SelfHostCookieBrowser browser;
  const char* raw;      // the setting's value, and yt-dlp's name where it reads the browser here
  const char* label;    // the cookie picker's row
  const char* appName;  // the browser's own name, in notices
  // Where the browser keeps its profiles on Linux; none for the browsers without a Linux build.
  std::initializer_list<const char*> profileFolders;
};

// In the enum's order. A profile folder counts once it holds the file the browser writes beside its
// first profile (a folder left empty, or made by another program, holds no cookies).
constexpr CookieBrowserRow kRows[] = {
    {SelfHostCookieBrowser::none, "none", "Don't use cookies", "", {}},
    {SelfHostCookieBrowser::chrome, "chrome", "Chrome", "Google Chrome", {".config/google-chrome"}},
    {SelfHostCookieBrowser::brave,
     "brave",
     "Brave",
     "Brave Browser",
     {".config/BraveSoftware/Brave-Browser"}},
    {SelfHostCookieBrowser::edge, "edge", "Edge", "Microsoft Edge", {".config/microsoft-edge"}},
    {SelfHostCookieBrowser::firefox,
     "firefox",
     "Firefox",
     "Firefox",
     {".mozilla/firefox", "snap/firefox/common/.mozilla/firefox"}},
    {SelfHostCookieBrowser::safari, "safari", "Safari", "Safari", {}},
    {SelfHostCookieBrowser::arc, "arc", "Arc", "Arc", {}},
    {SelfHostCookieBrowser::dia, "dia", "Dia", "Dia", {}},
    {SelfHostCookieBrowser::vivaldi, "vivaldi", "Vivaldi", "Vivaldi", {".config/vivaldi"}},
};

const CookieBrowserRow& rowOf(SelfHostCookieBrowser browser) {
  const auto index = static_cast<std::size_t>(browser);
  // The enum value is the index into the table, so a new browser must take the same position in
  // both. The assert catches a mismatch in debug builds only.
  Q_ASSERT(index < std::size(kRows) && kRows[index].browser == browser);
  return kRows[index];
}

}  // namespace

const std::vector<SelfHostCookieBrowser>& allCookieBrowsers() {
  static const std::vector<SelfHostCookieBrowser> all = [] {
    std::vector<SelfHostCookieBrowser> browsers;
    for (const CookieBrowserRow& row : kRows) browsers.push_back(row.browser);
    return browsers;
  }();
  return all;
}

QString cookieBrowserRawValue(SelfHostCookieBrowser browser) {
  return QString::fromLatin1(rowOf(browser).raw);
}

// The match is exact and case-sensitive: "chrome" is known, "Chrome" is not. The text "none" gives
// the browser none, which differs from nullopt for an unknown value.
std::optional<SelfHostCookieBrowser> cookieBrowserFromRawValue(const QString& raw) {
  for (const CookieBrowserRow& row : kRows)
    if (raw == QLatin1String(row.raw)) return row.browser;
  return std::nullopt;
}

QString cookieBrowserLabel(SelfHostCookieBrowser browser) { return QString::fromUtf8(rowOf(browser).label); }

QString cookieBrowserAppName(SelfHostCookieBrowser browser) {
  return QString::fromUtf8(rowOf(browser).appName);
}

bool isCookieBrowserInstalled(SelfHostCookieBrowser browser, const QString& home) {
  if (browser == SelfHostCookieBrowser::none) return true;
  // Firefox lists its profiles in profiles.ini, while the Chromium browsers keep a Local State
  // file. For Brave and the home folder /home/a this looks for
  // /home/a/.config/BraveSoftware/Brave-Browser/Local State.
  const QString marker = browser == SelfHostCookieBrowser::firefox ? QStringLiteral("profiles.ini")
                                                                   : QStringLiteral("Local State");
  // One matching folder is enough. A browser without folders in its row skips the loop and counts
  // as not installed.
  for (const char* folder : rowOf(browser).profileFolders)
    if (QFileInfo(QDir(QDir(home).filePath(QString::fromLatin1(folder))).filePath(marker)).isFile())
      return true;
  return false;
}

std::vector<SelfHostCookieBrowser> detectInstalledCookieBrowsers(const QString& home) {
  std::vector<SelfHostCookieBrowser> found;
  // The order is a preference, not the enum's order: selectedCookieBrowser takes the first hit, so
  // Chrome wins over Firefox when both are present.
  for (SelfHostCookieBrowser browser :
       {SelfHostCookieBrowser::dia, SelfHostCookieBrowser::arc, SelfHostCookieBrowser::chrome,
        SelfHostCookieBrowser::brave, SelfHostCookieBrowser::edge, SelfHostCookieBrowser::vivaldi,
        SelfHostCookieBrowser::firefox, SelfHostCookieBrowser::safari})
    if (isCookieBrowserInstalled(browser, home)) found.push_back(browser);
  return found;
}

SelfHostCookieBrowser selectedCookieBrowser(const UserDefaults& defaults, const QString& home) {
  // A stored choice wins even if that browser isn't installed, which cookieBrowserNotice then
  // tells. A stored "none" also stands and skips detection; an unknown value falls through to it.
  if (const auto stored = defaults.string(QString::fromLatin1(kCookieBrowserKey)))
    if (const auto browser = cookieBrowserFromRawValue(*stored)) return *browser;
  const auto installed = detectInstalledCookieBrowsers(home);
  return installed.empty() ? SelfHostCookieBrowser::none : installed.front();
}

std::optional<QString> ytdlpBrowserArgument(SelfHostCookieBrowser browser) {
  // A browser without a Linux build (no profile folder here) has no cookies yt-dlp could read.
  if (browser == SelfHostCookieBrowser::none || std::empty(rowOf(browser).profileFolders))
    return std::nullopt;
  // Here the setting's value doubles as yt-dlp's name for the browser, so changing a raw value in
  // the table changes both.
  return cookieBrowserRawValue(browser);
}

std::optional<QString> cookieBrowserNotice(SelfHostCookieBrowser browser, const QString& home) {
  if (browser == SelfHostCookieBrowser::none) return std::nullopt;
  // Checked before the keyring note, so Safari, Arc and Dia, which have no profile folder in the
  // table, get this text.
  if (!isCookieBrowserInstalled(browser, home))
    return cookieBrowserAppName(browser) +
           QStringLiteral(
               " isn't installed on this computer \u2014 pick a browser you actually sign in with, or "
               "ingestion will look like every post is private.");
  // Firefox doesn't encrypt its cookie file with a keyring entry, so there is no unlock prompt to
  // announce.
  if (browser == SelfHostCookieBrowser::firefox) return std::nullopt;
  return QStringLiteral(
      "Your desktop may ask once to unlock the browser's keyring entry so yt-dlp can decrypt the "
      "cookie file.");
}

}  // namespace mivo
