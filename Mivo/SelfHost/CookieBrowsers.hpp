// The browser whose sign-in yt-dlp borrows for posts that need one: the user's choice under
// "selfHost.ingest.cookieBrowser", else the first browser found on this computer, else none; the
// value of yt-dlp's "--cookies-from-browser" option and the note shown under the choice. A
// browser counts as found when its profile folder in the home folder holds a profile. Reads the disk and
// settings on every call; any thread. Every name of a browser (the setting's, the picker's, its own)
// and where it keeps its profiles is one row of one table.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace mivo {

class UserDefaults;

enum class SelfHostCookieBrowser { none, chrome, brave, edge, firefox, safari, arc, dia, vivaldi };

inline constexpr const char* kCookieBrowserKey = "selfHost.ingest.cookieBrowser";

QString cookieBrowserRawValue(SelfHostCookieBrowser browser);
std::optional<SelfHostCookieBrowser> cookieBrowserFromRawValue(const QString& raw);
// The cookie picker's row ("Don't use cookies", "Chrome", ...).
QString cookieBrowserLabel(SelfHostCookieBrowser browser);
// The browser's own name ("Google Chrome", ...); empty for none.
QString cookieBrowserAppName(SelfHostCookieBrowser browser);
const std::vector<SelfHostCookieBrowser>& allCookieBrowsers();

bool isCookieBrowserInstalled(SelfHostCookieBrowser browser, const QString& home);
std::vector<SelfHostCookieBrowser> detectInstalledCookieBrowsers(const QString& home);
SelfHostCookieBrowser selectedCookieBrowser(const UserDefaults& defaults, const QString& home);
std::optional<QString> ytdlpBrowserArgument(SelfHostCookieBrowser browser);
std::optional<QString> cookieBrowserNotice(SelfHostCookieBrowser browser, const QString& home);

}  // namespace mivo
