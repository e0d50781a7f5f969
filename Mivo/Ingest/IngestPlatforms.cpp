/*
 * Holds the fixed facts about each sign-in site and decides which cookies belong to it. The
 * lookups are switches without a default, so a compiler that warns about unhandled enumerators can
 * point out each place a new site needs. rawValue is the base for two others:
 * signInPlatformFromRaw searches for its result, and loginDefaultsKey builds on it.
 */
#include "Ingest/IngestPlatforms.hpp"

namespace mivo {

QString rawValue(SignInPlatform p) {
  switch (p) {
    case SignInPlatform::instagram:
      return QStringLiteral("instagram");
    case SignInPlatform::tiktok:
      return QStringLiteral("tiktok");
    case SignInPlatform::x:
      return QStringLiteral("x");
    case SignInPlatform::reddit:
      return QStringLiteral("reddit");
    case SignInPlatform::youtube:
      return QStringLiteral("youtube");
    case SignInPlatform::facebook:
      return QStringLiteral("facebook");
  }
  // Reached only with a number cast to the enum that matches no enumerator; the caller then gets a
  // null string.
  return {};
}

// The inverse of rawValue, found by trying each site in turn. The match is exact, so "YouTube"
// gives none where "youtube" succeeds. A site left out of kAllSignInPlatforms is never found.
std::optional<SignInPlatform> signInPlatformFromRaw(const QString& raw) {
  for (auto p : kAllSignInPlatforms) {
    if (rawValue(p) == raw) return p;
  }
  return std::nullopt;
}

QString displayName(SignInPlatform p) {
  switch (p) {
    case SignInPlatform::instagram:
      return QStringLiteral("Instagram");
    case SignInPlatform::tiktok:
      return QStringLiteral("TikTok");
    case SignInPlatform::x:
      return QStringLiteral("X");
    case SignInPlatform::reddit:
      return QStringLiteral("Reddit");
    case SignInPlatform::youtube:
      return QStringLiteral("YouTube");
    case SignInPlatform::facebook:
      return QStringLiteral("Facebook");
  }
  return {};
}

QUrl loginURL(SignInPlatform p) {
  switch (p) {
    case SignInPlatform::instagram:
      return QUrl(QStringLiteral("https://www.instagram.com/accounts/login/"));
    case SignInPlatform::tiktok:
      return QUrl(QStringLiteral("https://www.tiktok.com/login"));
    case SignInPlatform::x:
      return QUrl(QStringLiteral("https://x.com/login"));
    case SignInPlatform::reddit:
      return QUrl(QStringLiteral("https://www.reddit.com/login/"));
    case SignInPlatform::youtube:
      return QUrl(QStringLiteral("https://accounts.google.com/ServiceLogin?service=youtube"));
    case SignInPlatform::facebook:
      return QUrl(QStringLiteral("https://www.facebook.com/login/"));
  }
  return {};
}

// Entries are bare domains without a leading dot, since ownsCookie adds the dot itself. Lists may
// overlap: facebook.com and fbcdn.net stand under both Instagram and Facebook, so one cookie can
// belong to two sites. google.com is listed for YouTube, whose sign-in page lies on
// accounts.google.com.
QStringList cookieDomains(SignInPlatform p) {
  switch (p) {
    case SignInPlatform::instagram:
      return {"instagram.com", "cdninstagram.com", "facebook.com", "fbcdn.net", "threads.net", "threads.com"};
    case SignInPlatform::tiktok:
      return {"tiktok.com", "tiktokcdn.com", "tiktokv.com", "byteoversea.com", "ttwstatic.com"};
    case SignInPlatform::x:
      return {"x.com", "twitter.com", "twimg.com", "t.co"};
    case SignInPlatform::reddit:
      return {"reddit.com", "redd.it", "redditstatic.com", "redditmedia.com"};
    case SignInPlatform::youtube:
      return {"youtube.com",     "youtu.be",   "youtube-nocookie.com", "ytimg.com",
              "googlevideo.com", "google.com", "googleapis.com"};
    case SignInPlatform::facebook:
      return {"facebook.com", "fbcdn.net", "fb.watch", "fb.com", "messenger.com"};
  }
  return {};
}

QString explanation(SignInPlatform p) {
  switch (p) {
    case SignInPlatform::instagram:
      return QStringLiteral("Sign in to Instagram to save reels, carousels and private posts you follow.");
    case SignInPlatform::tiktok:
      return QStringLiteral("Sign in to TikTok so age-gated and follower-only videos can be saved.");
    case SignInPlatform::x:
      return QStringLiteral("Sign in to X so posts that require an account can be saved.");
    case SignInPlatform::reddit:
      return QStringLiteral("Sign in to Reddit for NSFW and subscriber-only posts.");
    case SignInPlatform::youtube:
      return QStringLiteral("Sign in to YouTube for age-restricted videos and your own private uploads.");
    case SignInPlatform::facebook:
      return QStringLiteral("Sign in to Facebook so videos and posts that need an account can be saved.");
  }
  return {};
}

// A changed raw value changes this key too, and a time stored under the old key is no longer
// found.
QString loginDefaultsKey(SignInPlatform p) { return QStringLiteral("selfHost.ingest.login.") + rawValue(p); }

bool ownsCookie(SignInPlatform p, const QString& domain) {
  QString d = domain;
  // Cookie domains may start with a dot to cover subdomains; it is dropped so that ".x.com" and
  // "x.com" compare alike.
  if (d.startsWith(u'.')) d = d.mid(1);
  d = d.toLower();
  for (const QString& entry : cookieDomains(p)) {
    const QString e = entry.toLower();
    if (d == e || d.endsWith(u'.' + e)) return true;
  }
  return false;
}

}  // namespace mivo
