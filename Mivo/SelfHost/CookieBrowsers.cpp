#include "SelfHost/CookieBrowsers.hpp"

#include <QDir>
#include <QFileInfo>

#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

// Where each browser keeps its profiles on Linux; none for the browsers that have no Linux build.
// A folder counts once it holds the file the browser writes beside its first profile (a folder
// left empty, or made by another program, holds no cookies).
QStringList profileFolders(SelfHostCookieBrowser browser) {
  switch (browser) {
    case SelfHostCookieBrowser::chrome:
      return {QStringLiteral(".config/google-chrome")};
    case SelfHostCookieBrowser::brave:
      return {QStringLiteral(".config/BraveSoftware/Brave-Browser")};
    case SelfHostCookieBrowser::edge:
      return {QStringLiteral(".config/microsoft-edge")};
    case SelfHostCookieBrowser::firefox:
      return {QStringLiteral(".mozilla/firefox"), QStringLiteral("snap/firefox/common/.mozilla/firefox")};
    case SelfHostCookieBrowser::vivaldi:
      return {QStringLiteral(".config/vivaldi")};
    default:
      return {};
  }
}

}  // namespace

const std::vector<SelfHostCookieBrowser>& allCookieBrowsers() {
  static const std::vector<SelfHostCookieBrowser> all{
      SelfHostCookieBrowser::none, SelfHostCookieBrowser::chrome,  SelfHostCookieBrowser::brave,
      SelfHostCookieBrowser::edge, SelfHostCookieBrowser::firefox, SelfHostCookieBrowser::safari,
      SelfHostCookieBrowser::arc,  SelfHostCookieBrowser::dia,     SelfHostCookieBrowser::vivaldi};
  return all;
}

QString cookieBrowserRawValue(SelfHostCookieBrowser browser) {
  static const char* names[] = {"none",   "chrome", "brave", "edge",   "firefox",
                                "safari", "arc",    "dia",   "vivaldi"};
  return QString::fromLatin1(names[static_cast<int>(browser)]);
}

std::optional<SelfHostCookieBrowser> cookieBrowserFromRawValue(const QString& raw) {
  for (SelfHostCookieBrowser browser : allCookieBrowsers())
    if (cookieBrowserRawValue(browser) == raw) return browser;
  return std::nullopt;
}

QString cookieBrowserAppName(SelfHostCookieBrowser browser) {
  switch (browser) {
    case SelfHostCookieBrowser::none:
      return {};
    case SelfHostCookieBrowser::chrome:
      return QStringLiteral("Google Chrome");
    case SelfHostCookieBrowser::brave:
      return QStringLiteral("Brave Browser");
    case SelfHostCookieBrowser::edge:
      return QStringLiteral("Microsoft Edge");
    case SelfHostCookieBrowser::firefox:
      return QStringLiteral("Firefox");
    case SelfHostCookieBrowser::safari:
      return QStringLiteral("Safari");
    case SelfHostCookieBrowser::arc:
      return QStringLiteral("Arc");
    case SelfHostCookieBrowser::dia:
      return QStringLiteral("Dia");
    case SelfHostCookieBrowser::vivaldi:
      return QStringLiteral("Vivaldi");
  }
  return {};
}

bool isCookieBrowserInstalled(SelfHostCookieBrowser browser, const QString& home) {
  if (browser == SelfHostCookieBrowser::none) return true;
  const QString marker = browser == SelfHostCookieBrowser::firefox ? QStringLiteral("profiles.ini")
                                                                   : QStringLiteral("Local State");
  for (const QString& folder : profileFolders(browser))
    if (QFileInfo(QDir(QDir(home).filePath(folder)).filePath(marker)).isFile()) return true;
  return false;
}

std::vector<SelfHostCookieBrowser> detectInstalledCookieBrowsers(const QString& home) {
  std::vector<SelfHostCookieBrowser> found;
  for (SelfHostCookieBrowser browser :
       {SelfHostCookieBrowser::dia, SelfHostCookieBrowser::arc, SelfHostCookieBrowser::chrome,
        SelfHostCookieBrowser::brave, SelfHostCookieBrowser::edge, SelfHostCookieBrowser::vivaldi,
        SelfHostCookieBrowser::firefox, SelfHostCookieBrowser::safari})
    if (isCookieBrowserInstalled(browser, home)) found.push_back(browser);
  return found;
}

SelfHostCookieBrowser selectedCookieBrowser(const UserDefaults& defaults, const QString& home) {
  if (const auto stored = defaults.string(QString::fromLatin1(kCookieBrowserKey)))
    if (const auto browser = cookieBrowserFromRawValue(*stored)) return *browser;
  const auto installed = detectInstalledCookieBrowsers(home);
  return installed.empty() ? SelfHostCookieBrowser::none : installed.front();
}

std::optional<QString> ytdlpBrowserArgument(SelfHostCookieBrowser browser) {
  // Safari, Arc and Dia have no Linux build whose cookies yt-dlp could read here.
  if (browser == SelfHostCookieBrowser::none || browser == SelfHostCookieBrowser::safari ||
      browser == SelfHostCookieBrowser::arc || browser == SelfHostCookieBrowser::dia)
    return std::nullopt;
  return cookieBrowserRawValue(browser);
}

std::optional<QString> cookieBrowserNotice(SelfHostCookieBrowser browser, const QString& home) {
  if (browser == SelfHostCookieBrowser::none) return std::nullopt;
  if (!isCookieBrowserInstalled(browser, home))
    return cookieBrowserAppName(browser) +
           QStringLiteral(
               " isn't installed on this computer \u2014 pick a browser you actually sign in with, or "
               "ingestion will look like every post is private.");
  if (browser == SelfHostCookieBrowser::firefox) return std::nullopt;
  return QStringLiteral(
      "Your desktop may ask once to unlock the browser's keyring entry so yt-dlp can decrypt the "
      "cookie file.");
}

}  // namespace mivo
