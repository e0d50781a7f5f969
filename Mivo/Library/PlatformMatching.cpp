/*
 * Decides by plain text tests on a save's platform, type and link whether it belongs to a
 * platform. The filter rule turns a display name into a lower-case key and runs through one branch
 * per key; the sidebar rule has its own shorter set of branches and keeps whatever it does not
 * know.
 */
#include "Library/PlatformMatching.hpp"

#include "Data/TextChecks.hpp"

#include <algorithm>

namespace mivo {
namespace {

// The comparison is exact, so a stored "TikTok" does not equal "tiktok"; a save without a platform
// equals nothing.
bool platformIs(const Bookmark& save, QLatin1StringView value) {
  return save.platform && *save.platform == value;
}

// `fragment` is lower-case ASCII: in an ASCII link, ignoring case is lowering it.
bool linkContains(const Bookmark& save, QLatin1StringView fragment) {
  if (!save.originalUrl) return false;
  // An ASCII link is searched in place, which spares the lowered copy that the other path builds.
  if (isASCII(*save.originalUrl)) return save.originalUrl->contains(fragment, Qt::CaseInsensitive);
  return save.originalUrl->toLower().contains(fragment);
}

}  // namespace

// Built on the first call and shared afterwards. Lowered, these names are the keys tested in
// bookmarkMatchesPlatformKey; a name added here without a branch there falls to that function's
// substring test.
const QStringList& platformFilterNames() {
  static const QStringList kNames{
      QStringLiteral("YouTube"), QStringLiteral("Instagram"), QStringLiteral("TikTok"),
      QStringLiteral("Twitter"), QStringLiteral("Facebook"),  QStringLiteral("LinkedIn"),
      QStringLiteral("Spotify"), QStringLiteral("Reddit"),    QStringLiteral("Link")};
  return kNames;
}

bool bookmarkMatchesPlatform(const Bookmark& save, const QString& platformName) {
  return bookmarkMatchesPlatformKey(save, platformName.toLower());
}

// The branches compare exactly, so a key such as "Reddit" would miss its branch and reach the last
// line.
bool bookmarkMatchesPlatformKey(const Bookmark& save, const QString& key) {
  if (key == QLatin1String("youtube")) return save.isYouTube();
  if (key == QLatin1String("instagram"))
    return save.type == QLatin1String("ig_reel") || platformIs(save, QLatin1StringView("instagram"));
  if (key == QLatin1String("tiktok"))
    return platformIs(save, QLatin1StringView("tiktok")) || linkContains(save, QLatin1StringView("tiktok."));
  if (key == QLatin1String("twitter"))
    return platformIs(save, QLatin1StringView("twitter")) || platformIs(save, QLatin1StringView("x")) ||
           linkContains(save, QLatin1StringView("twitter.com")) ||
           linkContains(save, QLatin1StringView("x.com"));
  if (key == QLatin1String("facebook"))
    return platformIs(save, QLatin1StringView("facebook")) ||
           linkContains(save, QLatin1StringView("facebook.com"));
  if (key == QLatin1String("linkedin"))
    return platformIs(save, QLatin1StringView("linkedin")) ||
           linkContains(save, QLatin1StringView("linkedin.com"));
  if (key == QLatin1String("spotify"))
    return platformIs(save, QLatin1StringView("spotify")) ||
           linkContains(save, QLatin1StringView("spotify.com"));
  if (key == QLatin1String("reddit")) return platformIs(save, QLatin1StringView("reddit"));
  // Groups overlap: a save of type "link" whose platform is "reddit" is kept under both keys.
  if (key == QLatin1String("link"))
    return save.type == QLatin1String("link") || !save.platform || platformIs(save, QLatin1StringView("web"));
  // An empty key is contained in any text, so it keeps the saves that have a platform.
  return save.platform && save.platform->contains(key, Qt::CaseInsensitive);
}

// Here "link" looks at the type alone, so a save that merely lacks a platform passes the filter
// rule but not this one.
bool sidebarPlatformKeeps(const Bookmark& save, const QString& key) {
  if (key == QLatin1String("youtube")) return save.isYouTube();
  if (key == QLatin1String("instagram"))
    return save.type == QLatin1String("ig_reel") || platformIs(save, QLatin1StringView("instagram"));
  if (key == QLatin1String("reddit")) return platformIs(save, QLatin1StringView("reddit"));
  if (key == QLatin1String("link")) return save.type == QLatin1String("link");
  return true;
}

}  // namespace mivo
