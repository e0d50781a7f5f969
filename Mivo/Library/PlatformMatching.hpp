// Whether a save belongs to a source platform: the rule of the filter panel's nine platform
// names, and the narrower rule of the sidebar's platform items. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

// "YouTube", "Instagram", "TikTok", "Twitter", "Facebook", "LinkedIn", "Spotify", "Reddit", "Link".
const QStringList& platformFilterNames();

// The filter rule: the name is lower-cased and compared with the nine keys; any other name
// matches a save whose platform contains it, ignoring case.
bool bookmarkMatchesPlatform(const Bookmark& save, const QString& platformName);
// The same with the name already lower-cased (a pass over many saves lowers it once).
bool bookmarkMatchesPlatformKey(const Bookmark& save, const QString& key);

// The sidebar rule for a platform key ("youtube", "instagram", "reddit", "link"); any other key
// keeps every save.
bool sidebarPlatformKeeps(const Bookmark& save, const QString& key);

}  // namespace mivo
