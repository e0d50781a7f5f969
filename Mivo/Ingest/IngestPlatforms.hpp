// The six sites with a sign-in window: names, sign-in pages, the cookie domains each owns and
// the line that explains why to sign in. Pure; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <array>
#include <optional>

namespace mivo {

enum class SignInPlatform { instagram, tiktok, x, reddit, youtube, facebook };

inline constexpr std::array<SignInPlatform, 6> kAllSignInPlatforms{
    SignInPlatform::instagram, SignInPlatform::tiktok,  SignInPlatform::x,
    SignInPlatform::reddit,    SignInPlatform::youtube, SignInPlatform::facebook};

// The persistent web profile all sign-in windows share, kept apart from any other.
inline constexpr const char* kSignInDataStoreIdentifier = "0B8C1A94-6D4E-4F31-9B77-3E0A2C5D1F60";
inline constexpr const char* kSignInUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.6 "
    "Safari/605.1.15";

QString rawValue(SignInPlatform p);
std::optional<SignInPlatform> signInPlatformFromRaw(const QString& raw);
QString displayName(SignInPlatform p);
QUrl loginURL(SignInPlatform p);
QStringList cookieDomains(SignInPlatform p);
QString explanation(SignInPlatform p);
// "selfHost.ingest.login.<raw value>": the time of the last capture that kept a cookie of it.
QString loginDefaultsKey(SignInPlatform p);
// Whether a cookie set for `domain` belongs to the platform.
bool ownsCookie(SignInPlatform p, const QString& domain);

}  // namespace mivo
