// What the detail page's sections show of one save, as one map for QML: header, metadata rows,
// action bar, media preview, takeaways, recipe, note, mentions with people and topics,
// transcript, location, event, YouTube and related saves, and the save's resources as they are
// (keys in the .cpp). Built from the
// rules of BookmarkDetailRules, RecipeRules and MentionRules. Pure; any thread.
#pragma once

#include <QLocale>
#include <QVariantMap>

#include "Bookmarks/Bookmark.hpp"

namespace mivo {

QVariantMap detailPageData(const Bookmark& bookmark, const QLocale& locale);

}  // namespace mivo
